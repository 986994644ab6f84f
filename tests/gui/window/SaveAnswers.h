#pragma once
// File dialogs that answer with a given path instead of asking.

#include "shell/FileDlgHelper.h"

class AnsweringFileDialogs : public FileDlgHelper {
public:
    QString answer;
    int asked = 0;
    QString caption;
    QString filter;

protected:
    QString ask_save_file_name(QWidget*, const QString& asked_caption, const QString&, const QString& offered,
                               QString* selected_filter) override {
        ++asked;
        caption = asked_caption;
        filter = offered;
        if (selected_filter) selected_filter->clear(); // no suffix added
        return answer;
    }
    bool ask_overwrite(QWidget*, const QString&) override { return true; }
};
