// The panels' plain controls: made under their object name, inside their
// parent, with the range or text given.
#include "utilities/NamedWidgets.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <climits>

namespace {

TEST(NamedWidgets, a_spin_box_is_found_by_its_name_and_keeps_to_its_range) {
    QWidget panel;
    QSpinBox* box = spin_box(&panel, "frames", -1, INT_MAX);
    EXPECT_EQ(panel.findChild<QSpinBox*>("frames"), box);
    EXPECT_EQ(box->minimum(), -1);
    EXPECT_EQ(box->maximum(), INT_MAX);
    box->setValue(-5);
    EXPECT_EQ(box->value(), -1);
}

TEST(NamedWidgets, a_push_button_is_found_by_its_name_and_shows_its_text) {
    QWidget panel;
    QPushButton* button = push_button(&panel, "apply", QStringLiteral("Apply"));
    EXPECT_EQ(panel.findChild<QPushButton*>("apply"), button);
    EXPECT_EQ(button->text(), "Apply");
}

} // namespace
