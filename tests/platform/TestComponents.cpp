// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestComponents.h"

// Tells the property table how the test components are read and written. TTestPart binds its
// accessors to property names, mostly with a default, and its Lines travel as a list value through
// a getter and setter of their own. TTestHolder starts from TTestPart's class and adds one rule.
KORVANE_DEFINE_CLASS(TTestPart, TControlClass(), [](TPropertyTable &t) {
    t.Int("Level", &TTestPart::Level, &TTestPart::SetLevel, Default(TValue::Integer(0)));
    t.String("Text", &TTestPart::Text, &TTestPart::SetText, Default(TValue::String({})));
    t.Color("Paint", &TTestPart::Paint, &TTestPart::SetPaint, Default(TValue::Ident("clWhite")));
    t.SetOf("Styles", &TTestPart::Styles, &TTestPart::SetStyles, {"fsBold", "fsItalic", "fsUnderline"});
    t.Reference("Partner", &TTestPart::Partner, &TTestPart::SetPartner);
    t.Ignore("OnChange");
    t.Define(
        "Lines",
        [](const TComponent &c) {
            std::vector<TValue> items;
            for (const QString &s : dynamic_cast<const TTestPart &>(c).Lines)
                items.push_back(TValue::String(s));
            return TValue::List(items);
        },
        [](TComponent &c, const TValue &v) {
            auto &p = dynamic_cast<TTestPart &>(c);
            if (v.Kind != TValue::vkList)
                throw EPropertyError("A list is expected");
            // A value of another kind has thrown by now, so Lines keeps its content then; a list
            // replaces the old lines instead of adding to them.
            p.Lines.clear();
            for (const TValue &item : v.Items)
                p.Lines << TPropertyTable::ToString(item);
        },
        Default(TValue::List({})));
})

KORVANE_DEFINE_CLASS(TTestHolder, TTestPart::StaticClass(), [](TPropertyTable &t) { t.Never("Width"); })
