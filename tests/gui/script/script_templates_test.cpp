// The script templates: the block format, the program's own templates (their
// code runs and their texts parse), and the editor that inserts them.

#include "image/PipeImage2d.h"
#include "script/DlgChooseTemplate.h"
#include "script/DlgEditScript.h"
#include "script/ScriptTemplates.h"
#include "tdc/CameraParams.h"

#include "gui/window/ModalAnswer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QJSEngine>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>

namespace {

// Checks the script templates on their way from block text to inserted code. A block text goes
// through parse_script_templates, which gives parallel lists of names, descriptions and codes, so
// one index stands for the same template in all three. The program's own templates come from a
// resource; their codes run in a script engine, and the texts they pass on are handed to the real
// parsers. The chooser and the editor are then driven through their widgets, found by type, with
// the chooser answered from a callback.
ScriptTemplates parse(const QByteArray& text) {
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    return parse_script_templates(buffer);
}

// A block needs a name, a description and a code that are not blank; otherwise it is missing from
// all three lists, which keeps their indexes in step. The name is trimmed, "  one  " giving "one",
// while descriptions and codes keep their indentation and closing line ends.
TEST(ScriptTemplates, BlocksKeepTheirLineEndsAndBlankBlocksAreLeftOut) {
    struct Case {
        const char* what;
        const char* text;
        QStringList names;
        QStringList descriptions;
        QStringList codes;
    };
    // In the second case the description is only two blanks, which counts as none, so "nodesc" is
    // dropped and "ok" stands at index 0. The block that ends in its description has all three
    // parts and is still expected to be dropped: at the end of the text the order of the sections
    // matters.
    const Case cases[] = {
        {"two blocks, the last without a marker after it",
         "ignored before the first marker\n"
         "__NEXTJST__\n  one  \n__DESC__\nFirst.\n  indented\n__CODE__\nf();\n\n"
         "__NEXTJST__\ntwo\n__DESC__\nSecond.\n__CODE__\nif (x) {\n    g();\n}\n\n",
         {"one", "two"},
         {"First.\n  indented\n", "Second.\n"},
         {"f();\n\n", "if (x) {\n    g();\n}\n\n"}},
        {"a block without description",
         "__NEXTJST__\nnodesc\n__DESC__\n  \n__CODE__\nf();\n\n__NEXTJST__\nok\n__DESC__\nd\n__CODE__\ng();\n",
         {"ok"},
         {"d\n"},
         {"g();\n"}},
        {"a block without code, last", "__NEXTJST__\nnocode\n__DESC__\nd\n__CODE__\n\n\n", {}, {}, {}},
        {"a block without name", "__NEXTJST__\n\n__DESC__\nd\n__CODE__\nf();\n", {}, {}, {}},
        {"the last name line wins; markers are trimmed",
         "  __NEXTJST__  \nfirst\nsecond\n __DESC__\nd\n\t__CODE__\nf();\n",
         {"second"},
         {"d\n"},
         {"f();\n"}},
        {"a last block that ends in its description", "__NEXTJST__\nn\n__CODE__\nf();\n__DESC__\nd\n", {}, {}, {}},
        {"nothing", "", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const ScriptTemplates t = parse(c.text);
        EXPECT_EQ(t.names, c.names) << c.what;
        EXPECT_EQ(t.descriptions, c.descriptions) << c.what;
        EXPECT_EQ(t.codes, c.codes) << c.what;
    }
    // A file that cannot be opened gives an empty name list, just as an empty text does.
    EXPECT_TRUE(load_script_templates("/nonexistent/js_templates.txt").names.isEmpty());
}

// The code of a template run with stand-ins of the script functions that
// note their first argument.
QString argument_of(const QString& code, const QString& function) {
    // A fresh engine per call keeps one template's variables out of the next. Only the named
    // function is defined, so a template that calls some other script function ends in a
    // ReferenceError and fails the check below. If the function is not called at all, noted stays
    // null and the returned text is "null".
    QJSEngine engine;
    engine.evaluate("var noted = null; function " + function + "(text) { noted = text; }");
    const QJSValue result = engine.evaluate(code);
    EXPECT_FALSE(result.isError()) << result.toString().toStdString();
    return engine.globalObject().property("noted").toString();
}

TEST(ScriptTemplates, TheProgramCarriesEightTemplatesWhoseTextsTheProgramReads) {
    DlgChooseTemplate chooser("t", QString(), nullptr); // registers the resource
    const ScriptTemplates t = load_script_templates(":/rsrc/js_templates.txt");
    EXPECT_EQ(t.names, (QStringList{"connect", "disconnect", "connected", "create_xy_image", "start_single",
                                    "start_sequence", "set_superresolution", "set_camera_params"}));
    // Fatal, because the indexes up to 7 used below would otherwise reach past the end of a
    // shorter list.
    ASSERT_EQ(t.codes.size(), 8);
    EXPECT_EQ(t.codes[0], "connect();\n\n");
    EXPECT_EQ(t.codes[4], "start_single();\n\n");
    EXPECT_EQ(t.codes[6], "set_superresolution(true);\n\n");
    // The closing blank line belongs to the template itself, so that code inserted in front of a
    // line stays apart from it.
    for (const QString& code : t.codes)
        EXPECT_TRUE(code.endsWith(";\n\n") || code.endsWith("}\n\n")) << code.toStdString();

    PipeImage2dParamsPOD image;
    QString error;
    // Runs template 3, catches the text it passes to create_xy_image and parses that text. A
    // result of 0 means success.
    EXPECT_EQ(parse_image_params(argument_of(t.codes[3], "create_xy_image"), image, error), 0) << error.toStdString();
    EXPECT_EQ(image.xsize, 512);
    EXPECT_EQ(image.ybinning, 2u);
    // All 64 bits set, which is the largest uint64_t, 18446744073709551615.
    EXPECT_EQ(image.tsize, ~uint64_t(0));

    CameraParams camera;
    const QString camera_text = argument_of(t.codes[7], "set_camera_params");
    EXPECT_EQ(parse_camera_params_text(camera_text, camera, error), 0) << error.toStdString();
    EXPECT_EQ(camera.single_slope_us, 1000u);
    EXPECT_EQ(camera.z_scale_factor, 200.0);
    EXPECT_EQ(shutter_mode_name(camera.shutter_mode), "IMMEDIATE_START_INTERNAL_TIMER");
    EXPECT_EQ(camera.blob_algo_name, "trel3");
    EXPECT_EQ(pixel_mask_text(camera.smoother_pixel_mask1), pixel_mask_text(camera.smoother_pixel_mask2));

    // Every key the descriptions name for the two texts is one the parsers
    // know.
    for (const char* key : {"xoffset", "xsize", "xbinning", "yoffset", "ysize", "ybinning", "toffset", "tsize",
                            "tbinning", "bitsize", "colorspace", "datasource"})
        EXPECT_TRUE(t.descriptions[3].contains(key)) << key;
    for (const char* key : {"analog_gain",
                            "black_offset",
                            "frame_count",
                            "single_slope_us",
                            "smoother_shift1",
                            "smoother_shift2",
                            "dif_min_bottom",
                            "dif_min_top",
                            "upscaling",
                            "unbinning",
                            "z_scale_factor",
                            "shutter_mode",
                            "smoother_pixel_mask1",
                            "smoother_pixel_mask2",
                            "white_pixel_min",
                            "blob_algo_name",
                            "dual_slope_us",
                            "triple_slope_us",
                            "black_cal_offset",
                            "digital_gain"}) {
        EXPECT_TRUE(t.descriptions[7].contains(key)) << key;
        // shutter_mode takes a mode name, and lower case is accepted although shutter_mode_name
        // gives upper case. For the other keys "1" is a valid value, the plug-in name and the
        // pixel masks included.
        const QString value = QString(key) == "shutter_mode" ? "fully_external" : "1";
        // A new record per key, so each "key=value" text has to be accepted on its own.
        CameraParams one;
        EXPECT_EQ(parse_camera_params_text(QString(key) + "=" + value, one, error), 0)
            << key << ": " << error.toStdString();
    }
}

TEST(ScriptTemplates, TheChooserShowsTheRowsTextsAndGivesItsCode) {
    // The second argument is the name of the template to select at the start; "start_single" is
    // the fifth name, hence row 4 below.
    DlgChooseTemplate chooser("Choose", "start_single", nullptr);
    auto* list = chooser.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 8);
    EXPECT_EQ(list->currentRow(), 4);
    EXPECT_EQ(chooser.selected_code(), "start_single();\n\n");
    list->setCurrentRow(1);
    QStringList label_texts;
    for (QLabel* label : chooser.findChildren<QLabel*>()) label_texts << label->text();
    EXPECT_TRUE(label_texts.contains("disconnect();\n\n"));
    // Row -1 means no selection: the code becomes empty and both labels go back to their
    // placeholder words, so nothing of row 1 stays on show.
    list->setCurrentRow(-1);
    EXPECT_EQ(chooser.selected_code(), "");
    label_texts.clear();
    for (QLabel* label : chooser.findChildren<QLabel*>()) label_texts << label->text();
    EXPECT_TRUE(label_texts.contains("description"));
    EXPECT_TRUE(label_texts.contains("code"));

    // A name that matches no template is not an error; the chooser simply offers no code.
    DlgChooseTemplate unknown("Choose", "no such template", nullptr);
    EXPECT_EQ(unknown.selected_code(), "");
}

// Inserts through the editor's "Add template" action with the chooser
// answered by `answer`; gives the editor's text.
QString insert_template(const std::function<void(DlgChooseTemplate&)>& answer) {
    DlgEditScript editor("Edit", "a();\nb();", nullptr);
    auto* edit = editor.findChild<QPlainTextEdit*>();
    QTextCursor cursor = edit->textCursor();
    // "a();" and its line end take positions 0 to 4, so 5 lies just before "b".
    cursor.setPosition(5); // the start of the second line
    edit->setTextCursor(cursor);
    // Set up before the action is triggered, because the answer must be ready when the chooser
    // opens. Any other widget is closed, so an unexpected dialog cannot hold up the test.
    ModalAnswer modal([&](QWidget* widget) {
        if (auto* chooser = qobject_cast<DlgChooseTemplate*>(widget))
            answer(*chooser);
        else
            widget->close();
    });
    QAction* add = nullptr;
    for (QAction* action : editor.findChild<QToolBar*>()->actions())
        if (action->text() == "Add template") add = action;
    // Not an ASSERT, since those need a function returning void; the guard on the next line
    // therefore keeps a missing action from being dereferenced.
    EXPECT_NE(add, nullptr);
    if (add) add->trigger();
    EXPECT_EQ(modal.answered, 1);
    return editor.text();
}

TEST(ScriptEditor, InsertsTheChosenTemplateAtTheCursorWithItsBlankLine) {
    // The template's text goes in at position 5 unchanged, and its own blank line separates it
    // from "b();".
    EXPECT_EQ(insert_template([](DlgChooseTemplate& chooser) {
                  chooser.findChild<QListWidget*>()->setCurrentRow(0);
                  chooser.accept();
              }),
              "a();\nconnect();\n\nb();");
    // Cancelled, or accepted without a row: nothing is inserted.
    EXPECT_EQ(insert_template([](DlgChooseTemplate& chooser) {
                  // A row is selected before the rejection, so it is the cancelling that keeps the
                  // text unchanged and not the lack of a choice.
                  chooser.findChild<QListWidget*>()->setCurrentRow(0);
                  chooser.reject();
              }),
              "a();\nb();");
    EXPECT_EQ(insert_template([](DlgChooseTemplate& chooser) {
                  // No row can be current in an empty list (a list with
                  // focus makes its first row current).
                  chooser.findChild<QListWidget*>()->clear();
                  chooser.accept();
              }),
              "a();\nb();");
}

TEST(ScriptEditor, HighlightsTheAddedWordsAndKeepsLongLinesUnwrapped) {
    DlgEditScript editor("DldTessel2: Edit Startup Script", "connected();", nullptr);
    EXPECT_EQ(editor.windowTitle(), "DldTessel2: Edit Startup Script");
    auto* edit = editor.findChild<QPlainTextEdit*>();
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Gives the colour name of the format that starts at the first character of the first line, or
    // an empty string if no format starts there.
    const auto first_format_colour = [&] {
        const auto formats = edit->document()->begin().layout()->formats();
        return formats.isEmpty() || formats[0].start != 0 ? QString() : formats[0].format.foreground().color().name();
    };
    // Handles pending events first, so that the missing colour below cannot come from highlighting
    // that is merely still queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(first_format_colour(), "");
    editor.add_highlight_words({"connected"});
    // No events are processed after the words were added, so the new colour has to be in the
    // layout as soon as add_highlight_words returns.
    EXPECT_EQ(first_format_colour(), "#c68500");
    // The highlighting lives in the layout's formats and must leave the script text as it was.
    EXPECT_EQ(editor.text(), "connected();");
}

} // namespace
