// The window tests' runner: each program (tests/app, tests/ui) holds many
// QTest classes and runs one of them per start,
//
//   app_tests CLASS [QTest options]
//
// in a process of its own (a QApplication, settings and temporary folders of
// its own), as a program per class did.  This header is given to every test
// file with -include: QTEST_MAIN and QTEST_GUILESS_MAIN then register the
// file's class with the runner instead of defining main(), and a test file
// is written as a QTest program of its own would be.
#pragma once

#include <QtTest/qtest.h>

namespace qm::test {

// What runs one class: a QTest main of its own.
using TestClassMain = int (*)(int argc, char* argv[]);

// Adds a class to the program's list (true, for a static initialiser).
bool registerTestClass(const char* name, TestClassMain run);

}  // namespace qm::test

// QTest's own main for one class, as qtest.h defines it, under a name of its
// own and registered under the class's name.
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                     \
  namespace {                                                                   \
  int qmTestClassMain_##TestObject(int argc, char* argv[]) {                    \
    QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();          \
    __VA_ARGS__                                                                 \
    TestObject tc;                                                              \
    QTEST_SET_MAIN_SOURCE_PATH                                                  \
    return QTest::qExec(&tc, argc, argv);                                       \
  }                                                                             \
  [[maybe_unused]] const bool qmTestClassAdded_##TestObject =                   \
      ::qm::test::registerTestClass(#TestObject, qmTestClassMain_##TestObject); \
  }
