// The entry of test programs that need widgets: one QApplication for the whole run, on the display
// the test script started.
#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // ctest kills a test at its time limit, and what a pipe's buffer still held would die with
    // it: line by line, the log shows how far a test that hung had come.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
