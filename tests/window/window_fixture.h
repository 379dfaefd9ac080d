#pragma once

#include "Main/FileDialogs.h"
#include "Main/TFMain.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A window whose settings file lives in a temporary folder; closed without questions at the end.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        velkor::TFMain::setProgramFolder(m_folder.path());
    }
    void TearDown() override {
        velkor::setFileDialogAnswerer({});
        velkor::TFMain::setProgramFolder({});
    }
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};
