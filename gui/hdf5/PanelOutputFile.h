#pragma once
// The output path of a recording: typed or browsed, with a coloured status
// line that tells whether a file will be created, overwritten or refused.

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

class PanelOutputFile : public QWidget {
    Q_OBJECT
public:
    // browse asks for a path (empty when cancelled).
    using Browse = std::function<QString(QWidget*)>;

    // Whether a new file may be made in a folder (absolute path).
    using FolderWritable = std::function<bool(const QString&)>;

    explicit PanelOutputFile(Browse browse, QWidget* parent = nullptr);

    QString filePath() const;
    bool is_usable() const { return usable_; }
    void setCheckEnabled(bool enabled);
    void setOverwrite(bool overwrite);
    void update_status();
    // The system's own answer by default; tests put theirs in place (the
    // superuser may write anywhere).
    void set_folder_writable_check(FolderWritable check);

    const QLabel& status_label() const { return *status_; }

    // Typing restarts this delay; the delayed signal comes when it runs out.
    static constexpr int typing_delay_ms = 750;

signals:
    void filepath_changed_delayed();
    void filepath_changed();

public slots:
    void setFilePath(QString path);

private slots:
    void _bu_fpath_clicked(bool);
    void _le_fpath_changed(QString);
    void _le_fpath_changed_delayed();

private:
    QLineEdit* path_;
    QToolButton* browse_button_;
    QLabel* status_;
    QTimer typing_timer_;
    Browse browse_;
    FolderWritable folder_writable_;
    bool usable_ = false;
    bool check_enabled_ = false;
    bool overwrite_ = false;
};
