#pragma once

#include "Main/FileDialogs.h"
#include "Main/MainWindow.h"

#include "box_answerer.h"
#include "window_parts.h"
#include "window_steps.h"

#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A window whose settings file lives in a temporary folder; closed without questions at the end.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        velkor::MainWindow::setProgramFolder(m_folder.path());
    }
    void TearDown() override {
        velkor::setFileDialogAnswerer({});
        velkor::MainWindow::setProgramFolder({});
    }
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

// A shown window over a folder of real files. Each file dialog answers with the next entry of
// `dialogAnswers` (cancel when none is left) and is recorded as it was offered in `dialogsSeen`.
class ShownWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
        velkor::setFileDialogAnswerer([this](const velkor::FileDialog& dialog) -> std::optional<QStringList> {
            dialogsSeen.push_back(dialog);
            if (dialogAnswers.empty())
                return std::nullopt;
            QStringList answer = dialogAnswers.front();
            dialogAnswers.pop_front();
            return answer;
        });
        window = std::make_unique<velkor::MainWindow>();
        window->show();
    }
    void TearDown() override {
        closeWithoutQuestion(*window);
        window.reset();
        WindowTest::TearDown();
        EXPECT_TRUE(noWindowLeftOpen());
    }

    QString path(const QString& name) const { return m_files.filePath(name); }
    QString makeFile(const QString& name, qint64 bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        return file.fileName();
    }
    // Controls are clicked the way the user does, and only when the user could see them.
    void click(QWidget* control) {
        ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
        QTest::mouseClick(control, Qt::LeftButton);
    }
    QWidget* page() const { return ui::pages(*window)->currentWidget(); }

    std::unique_ptr<velkor::MainWindow> window;
    std::deque<QStringList> dialogAnswers;
    std::vector<velkor::FileDialog> dialogsSeen;

private:
    QTemporaryDir m_files;
};
