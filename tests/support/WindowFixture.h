#pragma once

#include "app/AppState.h"
#include "journal/Journal.h"
#include "ui/Unit1.h"

#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The main window as the program entry makes it: in a fresh working directory, with the journal
// open and "COM1" named to a pseudo-terminal the test holds.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetAppState();
        ::setenv("PRINTER_BENCH_COM1", m_pty.SlavePath().c_str(), 1);
        JournalOpen();
        ui::CreateForm(m_form);
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void TearDown() override {
        Form1 = nullptr;
        m_form.reset();
        testsupport::ResetAppState();
        ::unsetenv("PRINTER_BENCH_COM1");
    }
    TForm1& Form() { return *m_form; }
    std::vector<std::string> JournalTexts() const {
        return testsupport::JournalTexts(m_dir.File("Tovrel.log"));
    }

    testsupport::TempDir m_dir;
    testsupport::Pty m_pty;
    std::unique_ptr<TForm1> m_form;
};
