#pragma once
// The program's file dialogs: they open in the folder used last and the
// image save dialog remembers its filter and adds the file type's suffix.

#include "shell/IPersistence.h"

#include <QString>

class QWidget;

// The path with ".tif" or ".txt" appended when the chosen filter asks for
// that type and the suffix does not already name it.
QString image_file_name_with_suffix(const QString& path, const QString& selected_filter);

class FileDlgHelper : public IPersistence {
public:
    FileDlgHelper();
    ~FileDlgHelper() override = default;

    void save(QSettings& store, const QString& prefix) override;
    void load(QSettings& store, const QString& prefix) override;

    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter);
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& filter);
    // Empty when cancelled.
    QString getSaveImageFileName(QWidget* parent, const QString& caption, bool text_allowed);

    void remember_dir(const QString& path);
    const QString& last_dir() const { return last_dir_; }
    const QString& last_image_filter() const { return last_image_filter_; }

protected:
    // The toolkit's dialogs; tests answer them instead.
    virtual QString ask_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter, QString* selected_filter);
    virtual bool ask_overwrite(QWidget* parent, const QString& path);

private:
    QString last_dir_;
    QString last_image_filter_;
};
