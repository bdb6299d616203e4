#include <QCoreApplication>

#include <gtest/gtest.h>

// The serial port needs no running event loop, but Qt wants an application
// object before its socket notifiers are made.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
