#pragma once
// The object a start script drives the program through, published to the
// script engine as the global object "main". The prologue makes its slots
// and properties plain global functions, so a script writes connect()
// instead of main.connect().

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;
class iScriptCamera;
class iScriptHost;

class MainWidgetJS : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected)
    Q_PROPERTY(bool error READ error)
public:
    // The window is the parent and the parent of its message boxes; neither
    // host, camera nor window is owned.
    MainWidgetJS(iScriptHost& host, iScriptCamera& camera, QWidget* window);

    // A connect still running reads false.
    bool connected() const;
    // Reading clears the flag, so a script sees one failure once.
    bool error();

    // The names the prologue binds, also highlighted by the script editor.
    static const QStringList& function_names();
    static const QStringList& property_names();
    // One line per name, for the object published under `global_name`.
    static QString prologue(const QString& global_name);

public slots:
    void connect();
    void disconnect();
    void create_xy_image(QString serialized_par);
    void start_single();
    void start_sequence();
    void set_camera_params(QString serialized_par);
    void set_superresolution(bool enabled);

private:
    iScriptHost& host_;
    iScriptCamera& camera_;
    QWidget* window_;
    bool error_ = false;
};
