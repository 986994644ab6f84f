#pragma once
// A recorder on a device of the fake library, a fresh folder for its files,
// and read-back of a file through h5py (as JSON) and h5dump.

#include "FakeCameraPipes.h"
#include "FakeTdc.h"
#include "hdf5/HDF5CamStream.h"

#include <zkTDC1.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

struct FrameWithBlobs {
    fake_tdc::CameraFrame frame;
    std::vector<fake_tdc::BlobPosition> blobs;
    bool no_block = false; // a null blob buffer instead of a block
};

inline QByteArray run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

// What h5py reads from the file.
inline QJsonObject read_back(const std::string& path) {
    const QByteArray json =
        run_tool("/usr/bin/python3", {QString(ZK_HDF5_TEST_DIR "/read_recording.py"), QString::fromStdString(path)});
    return QJsonDocument::fromJson(json).object();
}

// h5dump's header and properties, with every run of white space made one blank.
inline std::string dump_header(const std::string& path) {
    const QByteArray text = run_tool("h5dump", {"-H", "-p", QString::fromStdString(path)});
    return QString::fromLatin1(text).simplified().toStdString();
}

inline std::vector<double> numbers(const QJsonValue& array) {
    std::vector<double> out;
    for (const auto& v : array.toArray()) out.push_back(v.toDouble());
    return out;
}

// Column `column` of a compound dataset's values.
inline std::vector<double> column(const QJsonObject& dataset, int column) {
    std::vector<double> out;
    for (const auto& row : dataset["values"].toArray()) out.push_back(row.toArray()[column].toDouble());
    return out;
}

// Starts this test program again as a child that runs only `test` (a
// disabled test that plays the child's part), with `extra_env` in front of
// this process's environment: the child's pid, or -1.
inline pid_t spawn_test_child(const std::string& test, const std::vector<std::string>& extra_env) {
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + test};
    std::vector<std::string> env = extra_env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t child = 0;
    return posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) == 0 ? child : -1;
}

class RecordingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fake_tdc::reset();
        ASSERT_TRUE(dir.isValid());
        handle = zk_tdc_init_inifile("tdc_gpx3.ini");
        ASSERT_GE(handle, 0);
    }
    void TearDown() override { fake_tdc::reset(); }

    std::string path(const std::string& name = "rec.h5") const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    HDF5CamStreamParams params(bool frames, bool blobs, const std::string& comment = "") const {
        HDF5CamStreamParams p;
        p.path = path();
        p.comment = comment;
        p.frames = frames;
        p.blobs = blobs;
        return p;
    }

    void push(const std::vector<FrameWithBlobs>& frames, bool blobs) {
        for (const auto& f : frames) {
            ASSERT_TRUE(fake_tdc::push_camera_frame(handle, f.frame));
            if (!blobs) continue;
            if (f.no_block)
                ASSERT_TRUE(fake_tdc::push_no_blob_block(handle));
            else
                ASSERT_TRUE(fake_tdc::push_blob_block(handle, f.blobs));
        }
    }

    // Starts, feeds the frames, waits until the worker has taken them all
    // and stops.
    void record(HDF5CamStream& recorder, const HDF5CamStreamParams& p, const std::vector<FrameWithBlobs>& frames) {
        recorder.set_device(handle);
        recorder.set_params(p);
        ASSERT_TRUE(recorder.activate(true)) << "failure " << int(recorder.failure());
        push(frames, p.blobs);
        ASSERT_TRUE(fake_tdc::wait_pipes_drained(handle, 60000));
        EXPECT_FALSE(recorder.activate(false));
    }

    QTemporaryDir dir;
    int handle = -1;
};
