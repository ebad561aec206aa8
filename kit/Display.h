// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small numeric read-out that a knob can push its value into.

#include "ClassRegistry.h"
#include "Component.h"

#include <QColor>
#include <QLabel>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

class TKnob;

enum TDisplayFormat : std::uint8_t { dfUnsigned = 0, dfSigned = 1, dfNote = 2 };

// A set of TDisplayFormat in one byte (bit n = member n).
struct TDisplayFormats {
    std::uint8_t Bits = 0;
    constexpr TDisplayFormats() = default;
    constexpr TDisplayFormats(std::initializer_list<TDisplayFormat> members) {
        for (TDisplayFormat f : members)
            Bits |= static_cast<std::uint8_t>(1u << f);
    }
    static constexpr TDisplayFormats FromBits(std::uint8_t bits) {
        TDisplayFormats s;
        s.Bits = bits & 0x07; // only the three formats are members
        return s;
    }
    constexpr bool Contains(TDisplayFormat f) const { return f <= dfNote && (Bits >> f) & 1u; }
    constexpr bool Empty() const { return (Bits & 0x07) == 0; }
    constexpr bool operator==(const TDisplayFormats &) const = default;
};

enum TStaticBorderStyle { sbsNone, sbsSingle, sbsSunken };

class TDisplay : public QLabel, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TDisplay)
public:
    explicit TDisplay(QWidget *parent = nullptr);
    ~TDisplay() override;

    TKnob *LinkedKnob() const { return FLinkedKnob; }
    void SetLinkedKnob(TKnob *knob);
    int ShownValue() const { return FShownValue; }
    void SetShownValue(int value); // on a change: caption and the linked knob's hint follow
    TDisplayFormats DisplayFormats() const { return FDisplayFormats; }
    void SetDisplayFormats(TDisplayFormats formats);
    TDisplayFormat DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(TDisplayFormat format);
    // Only a clickable display takes the mouse; otherwise clicks reach what lies beneath it.
    bool Clickable() const { return FClickable; }
    void SetClickable(bool value);
    QColor Color() const { return ColorToQColor(FColor); }
    void SetColor(const QColor &value) { SetColorValue(QColorToColor(value)); }
    TColor ColorValue() const { return FColor; }
    void SetColorValue(TColor value);
    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    TStaticBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TStaticBorderStyle value);
    // The published set and format, in the one-byte form of TDisplayFormats.
    unsigned DisplayFormatBits() const { return FDisplayFormats.Bits; }
    void SetDisplayFormatBits(unsigned bits) {
        SetDisplayFormats(TDisplayFormats::FromBits(std::uint8_t(bits & 7)));
    }

    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    TAlignment TextAlignment() const;
    void SetTextAlignment(TAlignment value);
    int DisplayWidth() const { return width(); }
    void SetDisplayWidth(int w) { resize(std::max(0, w), height()); }
    int DisplayHeight() const { return height(); }
    void SetDisplayHeight(int h) { resize(width(), std::max(0, h)); }

    TDisplayFormat NextFormat(TDisplayFormat f) const;
    virtual QString FormatValue(int value) const;
    void UpdateKnobHint();
    void Loaded() override; // after being read from a stored form: the height is always 15

    int PaintCount() const { return FPaintCount; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TKnob *FLinkedKnob = nullptr;
    int FShownValue = 0;
    TDisplayFormats FDisplayFormats;
    TDisplayFormat FDisplayFormat = dfUnsigned;
    bool FClickable = false;
    TColor FColor = 0;
    bool FAutoSize = false;
    TStaticBorderStyle FBorderStyle = sbsSunken;
    int FPaintCount = 0;
};
