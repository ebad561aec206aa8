// SPDX-License-Identifier: GPL-3.0-or-later
// The component text form: parser errors and bounds, the writer's layout, components written and
// read back with defaults, references, nested objects and reading into existing components.
#include "ComponentStream.h"
#include "TestComponents.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

// Turns each \n into \r\n, because the writer ends its lines that way and the tests compare whole
// texts byte for byte. The argument must hold bare line feeds: a \r\n already in it would come out
// as \r\r\n.
QByteArray Crlf(const char *lfText) {
    return QByteArray(lfText).replace("\n", "\r\n");
}

// Reading finds a class by the name in the text, so both test classes are registered before a test
// body runs and removed after it. The journal is shared between tests and has to start empty, or
// entries from an earlier test would show up in the load order checks.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        Journal().clear();
        RegisterClass(TTestPart::StaticClass());
        RegisterClass(TTestHolder::StaticClass());
    }
    void TearDown() override {
        UnRegisterClass(TTestHolder::StaticClass());
        UnRegisterClass(TTestPart::StaticClass());
    }
    // The owner doubles as the parent widget, so the part is tied to it in both hierarchies. With
    // a null owner the part stands alone and the test must call Free on it. An empty name gives an
    // unnamed component.
    static TTestPart *Part(TComponent *owner, const QString &name) {
        auto *p = Create<TTestPart>(owner, owner ? owner->Widget() : nullptr);
        p->SetName(name);
        return p;
    }
};

TEST_F(StreamTest, TreeTextRoundTripsWithEveryKindOfValue) {
    // The sample must already be in the writer's own layout, since it is compared with its own
    // rewritten form. In Odd, a doubled quote stands for one quote and #13, #10, #9 and #0 are
    // character codes outside the quotes. Binary data wraps after 32 bytes, so FF lands on a
    // second line.
    const QByteArray text = Crlf("object Root: TThing\n"
                                 "  Number = -12\n"
                                 "  Big = 4294967295\n"
                                 "  Flag = True\n"
                                 "  Font.Name = 'Small Fonts'\n"
                                 "  Odd = 'it''s'#13#10'two'#9#0'x'\n"
                                 "  Quote = ''''\n"
                                 "  Empty = ''\n"
                                 "  Umlaut = '\xc3\xa4\xe2\x82\xac'\n"
                                 "  Styles = [fsBold, fsItalic]\n"
                                 "  NoStyles = []\n"
                                 "  Ref = Module1.Display1\n"
                                 "  Lines = (\n"
                                 "    'a'\n"
                                 "    (\n"
                                 "      1\n"
                                 "      2))\n"
                                 "  NoLines = ()\n"
                                 "  Data = {\n"
                                 "    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\n"
                                 "    FF}\n"
                                 "  object TChild\n"
                                 "    object Inner: TChild\n"
                                 "    end\n"
                                 "  end\n"
                                 "end\n");
    const TObjectNode tree = ObjectTextToTree(text);
    EXPECT_EQ(TreeToObjectText(tree), text);
    // Looking up "odd" finds Odd, so property names ignore case. The zero character is appended
    // separately because a QString built from a C string would stop at it.
    EXPECT_EQ(tree.FindProperty("odd")->Value.Text, QString("it's\r\ntwo\t") + QChar(0) + "x");
    EXPECT_EQ(tree.FindProperty("Umlaut")->Value.Text, QString::fromUtf8("\xc3\xa4\xe2\x82\xac"));
    // 32 bytes from 00 to 1F on the first line, plus FF on the second.
    EXPECT_EQ(tree.FindProperty("Data")->Value.Bytes.size(), 33);
    ASSERT_EQ(tree.Children.size(), 1u);
    // A header with no colon gives just the class, so the node's name is empty.
    EXPECT_EQ(tree.Children[0].Name, "");
    EXPECT_EQ(tree.Children[0].Children[0].Name, "Inner");
}

TEST_F(StreamTest, ReaderTakesLineFeedsHexJoinedStringsAndOtherSpellings) {
    // Covers spellings the writer does not produce: bare line feeds, a tab as indent, keywords in
    // other case, a space before the colon and no line end after the last word. The + carries the
    // string over the line break, and #$41 is hexadecimal 65, an A, so the parts join to abcdA.
    // $FF is 15 * 16 + 15 = 255.
    const TObjectNode tree = ObjectTextToTree("OBJECT  A :TThing\n\tX = $FF\n  S = 'ab' +\n    'cd'#$41\n"
                                              "  R = 1.5\nEnd");
    EXPECT_EQ(tree.Name, "A");
    EXPECT_EQ(tree.FindProperty("X")->Value.Int, 255);
    EXPECT_EQ(tree.FindProperty("S")->Value.Text, "abcdA");
    EXPECT_EQ(tree.FindProperty("R")->Value.Float, 1.5);
}

// Lines and columns count from 1. The reported place depends on the error: an unterminated string
// or list points at its opening character, a missing end at the header of the object left open,
// and a bad number at the first wrong character. In "  X = 12ab" that is the a, in column 9.
TEST_F(StreamTest, ParserErrorsNameLineAndColumn) {
    struct Case {
        const char *what;
        QByteArray text;
        const char *message;
        int line, column;
    };
    const QByteArray deep = [] {
        QByteArray t;
        for (int i = 0; i < 65; ++i)
            t += "object TX\n";
        for (int i = 0; i < 65; ++i)
            t += "end\n";
        return t;
    }();
    const Case cases[] = {
        {"unterminated string", "object A: TX\n  S = 'abc\nend\n", "Unterminated string", 2, 7},
        {"missing end", "object A: TX\n  X = 1\n", "Missing end of object A", 1, 1},
        {"missing end of a child", "object A: TX\n  object B: TX\n  end\n  object C: TX\n",
         "Missing end of object C", 4, 3},
        {"no equals", "object A: TX\n  X 1\nend\n", "= expected", 2, 5},
        {"no value", "object A: TX\n  X = \nend\n", "Value expected", 2, 7},
        {"bad number", "object A: TX\n  X = 12ab\nend\n", "Invalid number", 2, 9},
        {"number too large", "object A: TX\n  X = 99999999999999999999\nend\n", "Number too large", 2, 7},
        {"unterminated list", "object A: TX\n  L = (\n    'a'\n", "Unterminated list", 2, 7},
        {"bad set", "object A: TX\n  S = [a b]\nend\n", ", or ] expected", 2, 10},
        {"bad binary", "object A: TX\n  D = {0G}\nend\n", "Hexadecimal byte expected in binary data", 2, 8},
        {"bad character code", "object A: TX\n  S = #55296\nend\n", "Invalid character code", 2, 13},
        {"not an object", "thing A: TX\nend\n", "object expected", 1, 1},
        {"junk after end", "object A: TX\nend\nobject B: TX\nend\n", "Text after the final end", 3, 1},
        {"junk after class", "object A: TX junk\nend\n", "Line end expected after the object's class", 1, 14},
        {"too deep", deep, "Objects nested deeper than 64 levels", 65, 1},
        {"empty", "", "Unexpected end of text, object expected", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ObjectTextToTree(c.text);
            // ADD_FAILURE records the failure without leaving the loop, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const EParserError &e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.Line(), c.line);
            EXPECT_EQ(e.Column(), c.column);
            // Chained arg calls would also replace a %2 or %3 inside the message itself, so
            // messages in the table must not contain such markers.
            EXPECT_EQ(QString(e.what()),
                      QStringLiteral("%1 (line %2, column %3)").arg(c.message).arg(c.line).arg(c.column));
        }
    }
}

TEST_F(StreamTest, ParserBoundsHoldAtTheirLimits) {
    // Exactly at each bound is fine; one more is an error.
    const QByteArray big(1024 * 1024, 'x');
    EXPECT_NO_THROW(ObjectTextToTree("object A: TX\n  S = '" + big + "'\nend\n"));
    EXPECT_THROW(ObjectTextToTree("object A: TX\n  S = '" + big + "x'\nend\n"), EParserError);
    // The quoted part is exactly at the bound and #65 adds one more character, which shows that
    // the limit applies to the joined value and not to each piece.
    EXPECT_THROW(ObjectTextToTree("object A: TX\n  S = '" + big + "'#65\nend\n"), EParserError);
    TObjectTextLimits small;
    small.MaxListItems = 3;
    // The root counts too: A with B makes 2 and passes, and C makes 3. B and C are siblings, so
    // this bounds the total number of objects, not their depth.
    small.MaxObjects = 2;
    EXPECT_NO_THROW(ObjectTextToTree("object A: TX\n  L = (1 2 3)\nend\n", small));
    EXPECT_THROW(ObjectTextToTree("object A: TX\n  L = (1 2 3 4)\nend\n", small), EParserError);
    // Set members count against the same limit as list items.
    EXPECT_THROW(ObjectTextToTree("object A: TX\n  L = [a, b, c, d]\nend\n", small), EParserError);
    EXPECT_NO_THROW(ObjectTextToTree("object A: TX\n object B: TX\n end\nend\n", small));
    EXPECT_THROW(ObjectTextToTree("object A: TX\n object B: TX\n end\n object C: TX\n end\nend\n", small),
                 EParserError);
    // One object plus 64 nested lists makes 65 levels, one more than the 64 allowed.
    QByteArray lists = "object A: TX\n  L = ";
    lists += QByteArray(64, '(') + QByteArray(64, ')') + "\nend\n";
    EXPECT_THROW(ObjectTextToTree(lists), EParserError); // lists inside the object count as levels too
    // 64 * 1024 * 1024 is 67108864, so this is one byte too many. The message is checked as well,
    // because text with no object in it could raise the same exception type for another reason.
    QByteArray huge(64 * 1024 * 1024 + 1, ' ');
    try {
        ObjectTextToTree(huge);
        ADD_FAILURE();
    } catch (const EParserError &e) {
        EXPECT_EQ(e.Message(), "Text larger than 67108864 bytes");
    }
}

TEST_F(StreamTest, DefaultsDecideWhatIsWritten) {
    auto *p = Part(nullptr, "P");
    p->setGeometry(3, 4, 50, 20);
    const QByteArray plain = ComponentToText(*p);
    // Level, Text, Paint, Styles and Lines were not touched and do not appear.
    EXPECT_EQ(plain, Crlf("object P: TTestPart\n  Left = 3\n  Top = 4\n  Width = 50\n  Height = 20\nend\n"));
    p->SetLevel(7);
    p->SetText("x");
    // 0x123456 is 1193046 in decimal, the form expected below for a colour written without a name.
    // clRed further down is written by name.
    p->SetPaint(0x123456);
    // 5 is 1 + 4, bits 0 and 2, which select the first and third members, fsBold and fsUnderline.
    p->SetStyles(5);
    // Tag is set after Level, Text, Paint and Styles but comes first in the expected text: the
    // output order does not follow the order of the setter calls.
    p->SetTag(9);
    p->Lines = {"one", "two"};
    EXPECT_EQ(ComponentToText(*p),
              Crlf("object P: TTestPart\n  Tag = 9\n  Left = 3\n  Top = 4\n  Width = 50\n"
                   "  Height = 20\n  Level = 7\n  Text = 'x'\n  Paint = 1193046\n"
                   "  Styles = [fsBold, fsUnderline]\n  Lines = (\n    'one'\n    'two')\nend\n"));
    p->SetPaint(clRed);
    EXPECT_TRUE(ComponentToText(*p).contains("Paint = clRed\r\n"));
    p->Free();
}

TEST_F(StreamTest, ComponentsComeBackWithNestedChildrenReferencesAndLoadedOnceAfterResolving) {
    auto *root = Part(nullptr, "Root");
    auto *a = Part(root, "A");
    auto *b = Part(root, "B");
    auto *inner = Part(b, "Inner");
    auto *unnamed = Part(root, "");
    a->SetPartner(inner);   // in another owner: qualified
    inner->SetPartner(a);   // up the owner chain: plain
    b->SetPartner(unnamed); // unnamed: cannot be written
    unnamed->SetLevel(5);
    const QByteArray text = ComponentToText(*root);
    // A stands before B in the text, so this reference names a component that does not exist yet
    // when A is read. It can be resolved only after B and Inner have been created.
    EXPECT_TRUE(text.contains("    Partner = B.Inner\r\n"));
    EXPECT_TRUE(text.contains("      Partner = A\r\n"));
    root->Free();

    auto *owner = Part(nullptr, "Owner");
    // Cleared after the originals are freed and the new owner is made, so that the entries checked
    // below come from the reading alone.
    Journal().clear();
    auto *copy = dynamic_cast<TTestPart *>(TextToComponent(text, owner, owner));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Owner(), owner);
    EXPECT_EQ(copy->parentWidget(), owner);
    ASSERT_EQ(copy->ComponentCount(), 3);
    auto *a2 = dynamic_cast<TTestPart *>(copy->FindComponent("A"));
    auto *b2 = dynamic_cast<TTestPart *>(copy->FindComponent("B"));
    auto *inner2 = dynamic_cast<TTestPart *>(b2->FindComponent("Inner"));
    EXPECT_EQ(a2->Partner(), inner2);
    EXPECT_EQ(inner2->Partner(), a2);
    EXPECT_EQ(b2->Partner(), nullptr);
    // The third child has no name to search for, so it is reached by its index, which follows the
    // order in the text.
    EXPECT_EQ(dynamic_cast<TTestPart *>(copy->Components(2))->Level(), 5);
    EXPECT_EQ(inner2->parentWidget(), b2);
    // Loaded once per object, in reading order, after every reference was set.
    EXPECT_EQ(Journal().filter("loaded"),
              QStringList({"loaded Root partner=nil", "loaded A partner=Inner", "loaded B partner=nil",
                           "loaded Inner partner=A", "loaded  partner=nil"}));
    EXPECT_FALSE(a2->Loading());
    // Write -> read -> write gives the same bytes.
    EXPECT_EQ(ComponentToText(*copy), text);
    // A reference read from a stream is cleared when its target goes, also across owners.
    inner2->Free();
    EXPECT_EQ(a2->Partner(), nullptr);
    owner->Free();
}

// Errors about a property point at the start of its line's text, not at the value, hence column 3
// for a value that begins further right. 2147483648 is 2^31, one above the largest 32-bit integer:
// the parser accepts it as a number, and setting Level refuses it. Names b and B clash because
// case is ignored.
TEST_F(StreamTest, ReadErrorsNameThePlaceAndLeaveNothingBehind) {
    struct Case {
        const char *what;
        const char *text;
        const char *message;
        int line, column;
    };
    const Case cases[] = {
        {"unknown class", "object A: TTestPart\n  object B: TNoSuch\n  end\nend\n", "Class TNoSuch not found",
         2, 3},
        {"unknown root class", "object A: TNoSuch\nend\n", "Class TNoSuch not found", 1, 1},
        {"unknown property", "object A: TTestPart\n  Colour = 1\nend\n",
         "Error reading A: property Colour does not exist in TTestPart", 2, 3},
        {"wrong value type", "object A: TTestPart\n  Level = 'high'\nend\n",
         "Error reading A.Level: An integer is expected, not a string", 2, 3},
        {"out of range", "object A: TTestPart\n  Level = 2147483648\nend\n",
         "Error reading A.Level: 2147483648 is out of the integer range", 2, 3},
        {"bad set member", "object A: TTestPart\n  Styles = [fsWide]\nend\n",
         "Error reading A.Styles: 'fsWide' is not one of fsBold, fsItalic, fsUnderline", 2, 3},
        {"unresolved reference",
         "object A: TTestPart\n  object B: TTestPart\n    Partner = Nobody\n  end\nend\n",
         "Error reading B.Partner: unresolved reference to Nobody", 3, 5},
        {"duplicate names",
         "object A: TTestPart\n  object B: TTestPart\n  end\n  object b: TTestPart\n  end\nend\n",
         "A component named b already exists", 4, 3},
        {"abstract class", "object A: TTestPart\n  object TControl\n  end\nend\n", "Class TControl not found",
         2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *owner = Part(nullptr, "Owner");
        try {
            TextToComponent(c.text, owner, owner);
            ADD_FAILURE() << "no error";
        } catch (const EReadError &e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.Line(), c.line);
            EXPECT_EQ(e.Column(), c.column);
        }
        // Ownership and widget parenting are checked separately, since a half-read component could
        // stay attached through either one.
        EXPECT_EQ(owner->ComponentCount(), 0);
        EXPECT_TRUE(owner->findChildren<QWidget *>().isEmpty());
        owner->Free();
    }
    // A registered abstract class says so.
    static const TComponentClass abstractClass("TAbstractThing", &TControlClass(), nullptr, nullptr);
    // Once registered, the class is found by name, so the error comes from creating it. TControl
    // in the table above is not registered and fails earlier, at the lookup.
    RegisterClass(abstractClass);
    try {
        TextToComponent("object A: TAbstractThing\nend\n", nullptr, nullptr);
        ADD_FAILURE();
    } catch (const EReadError &e) {
        EXPECT_EQ(e.Message(), "Cannot create an instance of the abstract class TAbstractThing");
    }
    // TearDown removes just the two fixture classes, so this one has to be taken out here.
    UnRegisterClass(abstractClass);
}

TEST_F(StreamTest, ReadingIntoAnExistingComponentUpdatesWhatItOwnsByName) {
    auto *target = Create<TTestHolder>(nullptr, nullptr);
    target->SetName("Target");
    auto *keep = Part(target, "Keep");
    keep->SetLevel(1);
    // The guard turns null if the part is destroyed, so it can tell an update in place from a part
    // deleted and made anew under the same name.
    QPointer<TTestPart> keepGuard(keep);
    // The section's class is TTestPart while the target is a TTestHolder, and that is accepted;
    // the opposite pairing is refused at the end of the test. KEEP matches Keep regardless of
    // case, New1 matches nothing and is created, and the handler name given for OnChange raises no
    // error.
    TextToComponentInto("object TTestPart\n  Level = 3\n  OnChange = SomeHandler\n"
                        "  object KEEP: TTestPart\n    Level = 2\n  end\n"
                        "  object New1: TTestPart\n    Partner = Keep\n  end\nend\n",
                        *target);
    EXPECT_EQ(target->Name(), "Target"); // the section's name, if any, is not the target's
    EXPECT_EQ(target->Level(), 3);
    EXPECT_TRUE(keepGuard);
    EXPECT_EQ(keep->Level(), 2);
    ASSERT_EQ(target->ComponentCount(), 3); // Inner (made by the constructor), Keep, New1
    auto *added = dynamic_cast<TTestPart *>(target->FindComponent("New1"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Partner(), keep);
    EXPECT_EQ(added->parentWidget(), target);
    // The constructor's part is not written, so a round trip cannot duplicate it.
    const QByteArray text = ComponentToText(*target);
    // Target, Keep and New1. Inner would make it 4.
    EXPECT_EQ(text.count("object "), 3);
    auto *copy = dynamic_cast<TTestHolder *>(TextToComponent(text, nullptr, nullptr));
    // Two parts come from the text, and the copy's own constructor adds Inner.
    EXPECT_EQ(copy->ComponentCount(), 3);
    EXPECT_EQ(ComponentToText(*copy), text);
    // A section of the wrong class is refused.
    EXPECT_THROW(TextToComponentInto("object TTestHolder\nend\n", *keep), EReadError);
    copy->Free();
    target->Free();
}

TEST_F(StreamTest, RootNameCanBeReplacedToAvoidATakenName) {
    auto *owner = Part(nullptr, "Owner");
    Part(owner, "M");
    EXPECT_THROW(TextToComponent("object M: TTestPart\nend\n", owner, owner), EReadError);
    // The refused component is gone again, leaving just the M that was there before.
    EXPECT_EQ(owner->ComponentCount(), 1);
    TReadOptions options;
    // Assigning a name here, even an empty one, replaces the M from the text. The component then
    // stays unnamed and does not clash with the owner's existing M.
    options.RootName = QString();
    TComponent *c = TextToComponent("object M: TTestPart\nend\n", owner, owner, options);
    EXPECT_EQ(c->Name(), "");
    EXPECT_EQ(owner->ComponentCount(), 2);
    owner->Free();
}

} // namespace
