#pragma once
// The entry point of a QTest executable (kavri_qt_test): end its source with
// KAVRI_QTEST_MAIN(TestClass). The process runs from a program folder of its
// own (ownfolder.h), gets a network namespace of its own and Qt's offscreen
// platform unless the caller chose another; a test marked PRIVATE_NETWORK
// refuses to run outside a private network namespace. Listing the test
// functions (the build does it) works anywhere and starts nothing.
#include "ownfolder.h"
#include "privatenetwork.h"

#include <QApplication>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace kavritest {

inline bool onlyListsFunctions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-functions") == 0 || std::strcmp(argv[i], "-datatags") == 0)
            return true;
    return false;
}

template <class TestClass>
int runQTest(int argc, char** argv)
{
    if (!onlyListsFunctions(argc, argv)) {
        const int childStatus = runFromOwnFolder(argv);
        if (childStatus >= 0)
            return childStatus;
        enterOwnNetwork(); // before any thread exists
#ifdef KAVRI_TEST_PRIVATE_NETWORK
        const std::string problem = privateNetworkProblem();
        if (!problem.empty()) {
            std::fprintf(stderr, "FAIL: %s\n", problem.c_str());
            return 1;
        }
#endif
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace kavritest

#define KAVRI_QTEST_MAIN(TestClass) \
    int main(int argc, char** argv) { return kavritest::runQTest<TestClass>(argc, argv); }
