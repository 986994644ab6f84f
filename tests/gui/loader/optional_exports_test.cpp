// The run-time loader of the optional export: each case in a process of its
// own, since the loader's record is built once per process.

#include "utilities/Library.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <dlfcn.h>

#include <cstdio>

namespace {

// The child's side: three calls of the loader, then what it found, on
// standard output.
TEST(LoaderChild, Report) {
    if (qgetenv("ZK_LOADER_CHILD").isEmpty()) GTEST_SKIP() << "runs only as the child of a loader case";
    int values[3] = {-1, -1, -1};
    int result = 0;
    for (int i = 0; i < 3; ++i) result = OptionalExports::instance().cam_get_properties(5, 1, values);
    void* second = dlopen("libzkTDC1.so", RTLD_NOW | RTLD_NOLOAD);
    std::printf("REPORT result=%d marker=%d second_loaded=%d\n", result, values[0], second ? 1 : 0);
    std::fflush(stdout);
    if (second) dlclose(second);
}

struct ChildRun {
    QString report;
    QStringList error_lines;
};

ChildRun run_child(const char* folder) {
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("ZK_LOADER_CHILD", "1");
    env.insert("LD_LIBRARY_PATH", QString(ZK_LOADER_DIR "/") + folder);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LoaderChild.Report"});
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    ChildRun run;
    for (const QString& line : QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n'))
        if (line.startsWith("REPORT ")) run.report = line.mid(7);
    // The toolkit and the leak checker write lines of their own there.
    for (const QString& line : QString::fromLocal8Bit(child.readAllStandardError()).split('\n', Qt::SkipEmptyParts))
        if (line.contains("zkTDC") || line.contains("ibrary")) run.error_lines << line;
    return run;
}

struct LoaderCase {
    const char* folder;
    const char* report;
    QStringList error_lines;
};

void PrintTo(const LoaderCase& c, std::ostream* out) { *out << c.folder; }

class LoaderCases : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderCases, ReportsWhatWasLoaded) {
    const LoaderCase& c = GetParam();
    const ChildRun run = run_child(c.folder);
    EXPECT_EQ(run.report.toStdString(), c.report);
    EXPECT_EQ(run.error_lines, c.error_lines);
}

INSTANTIATE_TEST_SUITE_P(Folders, LoaderCases,
                         ::testing::Values(
                             // "zkTDC" loads: its export answers and "zkTDC1" is never opened.
                             LoaderCase{"both", "result=0 marker=11 second_loaded=0", {}},
                             // Only the second name loads.
                             LoaderCase{"second_only", "result=0 marker=22 second_loaded=1", {}},
                             // Neither loads: one line for the whole run and -97.
                             LoaderCase{"none",
                                        "result=-97 marker=-1 second_loaded=0",
                                        {"zkTDC library not found at runtime (opt. features not available)"}},
                             // Loaded but without the export: -97 and nothing printed.
                             LoaderCase{"without_export", "result=-97 marker=-1 second_loaded=0", {}}),
                         [](const ::testing::TestParamInfo<LoaderCase>& info) {
                             return std::string(info.param.folder);
                         });

TEST(Library, FailedLoadNamesTheLibraryAndCarriesMinus96) {
    try {
        Library library("zk_no_such_library");
        FAIL() << "loaded";
    } catch (const error::NoLibrary& e) {
        EXPECT_STREQ(e.what(), "Utilities/Library(50): Could not load library zk_no_such_library");
        EXPECT_EQ(e.code(), -96);
    }
}

} // namespace
