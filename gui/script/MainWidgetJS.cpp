/*
 * Passes script calls on to two interfaces, the host for connecting, starting and creating images
 * and the camera for its parameters and mode. The only state kept here is an error flag, set when
 * image parameters cannot be parsed and cleared when a script reads it. The prologue text is
 * generated from the two name lists and has to be run after the object is published under the same
 * global name.
 */
#include "script/MainWidgetJS.h"

#include "image/PipeImage2d.h"
#include "script/iScriptCamera.h"
#include "script/iScriptHost.h"

#include <QMessageBox>

MainWidgetJS::MainWidgetJS(iScriptHost& host, iScriptCamera& camera, QWidget* window)
    : QObject(window), host_(host), camera_(camera), window_(window) {}

// Each entry must be spelled exactly like a slot of this class, as the prologue looks it up by
// name on the script object.
const QStringList& MainWidgetJS::function_names() {
    static const QStringList names{"connect",           "disconnect",      "start_single",       "start_sequence",
                                   "set_camera_params", "create_xy_image", "set_superresolution"};
    return names;
}

const QStringList& MainWidgetJS::property_names() {
    static const QStringList names{"connected", "error"};
    return names;
}

// For "main" this gives lines such as "connect = main.connect.bind(main);" and "function
// connected() { return main.connected; }". The binding keeps the object as "this" in a plain call.
// Properties become functions so that each call reads the current value.
QString MainWidgetJS::prologue(const QString& global_name) {
    QString text;
    for (const QString& name : function_names())
        text += name + " = " + global_name + "." + name + ".bind(" + global_name + ");\n";
    for (const QString& name : property_names())
        text += "function " + name + "() { return " + global_name + "." + name + "; }\n";
    return text;
}

bool MainWidgetJS::connected() const { return host_.is_connected(); }

bool MainWidgetJS::error() {
    const bool was = error_;
    error_ = false;
    return was;
}

void MainWidgetJS::connect() { host_.set_connected(true); }

void MainWidgetJS::disconnect() { host_.set_connected(false); }

void MainWidgetJS::create_xy_image(QString serialized_par) {
    PipeImage2dParamsPOD params;
    QString error_text;
    // On a parse failure the host is not called. The flag is set before the message box, which
    // blocks until the user closes it, and the script can then query error().
    if (parse_image_params(serialized_par, params, error_text) != 0) {
        error_ = true;
        QMessageBox::warning(window_, QStringLiteral("Script error"),
                             QStringLiteral("Error in execution of script\nfunction create_xy_image\n") + error_text,
                             QMessageBox::Ok);
        return;
    }
    // Success leaves the flag alone, so an earlier failure stays visible until it is read.
    host_.so_new_img2d(params);
}

void MainWidgetJS::start_single() { host_.try_to_start(); }

void MainWidgetJS::start_sequence() { host_.try_to_start_n(); }

void MainWidgetJS::set_camera_params(QString serialized_par) { camera_.set_camera_params(serialized_par); }

void MainWidgetJS::set_superresolution(bool enabled) { camera_.set_blob_mode(enabled); }
