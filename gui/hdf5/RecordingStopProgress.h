#pragma once
// While a stopped recording writes the frames that were waiting (behind a
// slow file they can be hours of writing), shows how far it has come and
// lets the user cut it short; the event loop runs meanwhile, so the program
// stays responsive.

#include <QProgressDialog>
#include <QTimer>

class HDF5CamStream;
class QCloseEvent;

class RecordingStopProgress : public QProgressDialog {
    Q_OBJECT
public:
    // The recorder's stop must have been requested.
    RecordingStopProgress(HDF5CamStream& recorder, QWidget* parent = nullptr);

    // Returns once the recorder's worker has ended.
    int exec() override;
    bool was_cut_short() const { return cut_short_; }

    static constexpr int poll_ms = 100;

public slots:
    // Asks the recorder to stop writing; the dialog stays until the frame in
    // hand is written and the file closed.
    void cut_short();
    // Closing the dialog cuts the stop short; the dialog itself closes only
    // when the recorder has ended.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void poll();

private:
    HDF5CamStream& recorder_;
    QTimer timer_;
    bool cut_short_ = false;
};
