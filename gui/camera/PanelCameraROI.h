#pragma once
// The hardware region of interest: the region the user asks the camera to
// read out, and the region the device reports that it uses.

#include <QSettings>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class PanelCameraROI : public QWidget {
    Q_OBJECT
public:
    explicit PanelCameraROI(QWidget* parent = nullptr);

    // The read-only fields look read-only only while the panel is enabled.
    void set_controls_enabled(bool enabled);
    bool at_startup() const;
    // As if the user pressed "set hardware ROI".
    void request();

    void save(QSettings& store, const QString& prefix) const;
    void load(QSettings& store, const QString& prefix);

signals:
    void set_hardware_roi(uint xmin, uint xsize, uint ymin, uint ysize);

public slots:
    void update_read_roi(uint xmin, uint xsize, uint ymin, uint ysize);
    // 0 for a field that holds no number (nothing reported yet).
    void get_hw_roi(uint* xmin, uint* xsize, uint* ymin, uint* ysize);

private slots:
    void bu_set_hardware_roi(bool checked);

private:
    QSpinBox* x_min_;
    QSpinBox* x_size_;
    QSpinBox* y_min_;
    QSpinBox* y_size_;
    QPushButton* set_;
    QCheckBox* at_startup_;
    QLineEdit* read_x_min_;
    QLineEdit* read_x_size_;
    QLineEdit* read_y_min_;
    QLineEdit* read_y_size_;
    QString edit_style_;
};
