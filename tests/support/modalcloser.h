#pragma once

// The closer that answers a test's modal boxes.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

// Answers modal boxes for a test: every 20 ms it looks for the active modal widget, records a message box's
// title and text, and closes it (OK for a message box, reject for any other dialog). A test never waits on a
// box that nobody closes.
class ModalCloser : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
    };

    explicit ModalCloser(QObject* parent = nullptr)
        : QObject(parent)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { closeActive(); });
        m_timer.start();
    }

    const QList<Box>& boxes() const { return m_boxes; }
    QStringList titles() const
    {
        QStringList t;
        for (const Box& b : m_boxes)
            t << b.title;
        return t;
    }

private:
    void closeActive()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m_boxes.append({ box->windowTitle(), box->text(), box->textFormat() });
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            m_boxes.append({ dialog->windowTitle(), QString() });
            dialog->reject();
        }
    }

    QTimer m_timer;
    QList<Box> m_boxes;
};
