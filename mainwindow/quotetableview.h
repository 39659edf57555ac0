#pragma once

#include "mainwindow/quotetablemodel.h"

#include <QPushButton>
#include <QTableView>

// The quote table: a view of QuoteTableModel that paints each row's "Backfill" and "X" buttons itself and
// answers their clicks, so it costs what is on screen rather than two widgets per watched symbol. The buttons
// look like the push buttons they stand for: two hidden template buttons inside the table carry their style,
// font and captions.
//
// A click on a button (mouse, or Space/Return on its cell) emits backfillClicked() or deleteClicked(); during
// that signal clickedRow() names the button's row.
class QuoteTableView : public QTableView {
    Q_OBJECT
public:
    explicit QuoteTableView(QWidget* parent = nullptr);

    QuoteTableModel* quoteModel() const { return m_model; }

    int rowCount() const { return m_model->rowCount(); }
    int columnCount() const { return m_model->columnCount(); }
    QString text(int row, int column) const;
    QBrush background(int row, int column) const;
    QBrush foreground(int row, int column) const;
    QString headerText(int column) const;

    // Whether the cell shows a button, where (in viewport pixels), and the template it is painted from.
    bool hasButton(int row, int column) const;
    QRect buttonRect(int row, int column) const;
    const QPushButton* buttonLook(int column) const;

    // Presses and releases the button, as QAbstractButton::click() does.
    void clickButton(int row, int column);
    int clickedRow() const { return m_clickedRow; }

    // Empties the rows' texts, colours and buttons; the rows stay.
    void clearContents() { m_model->clearContents(); }

signals:
    void backfillClicked(bool checked);
    void deleteClicked(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
        const QVector<int>& roles = QVector<int>()) override;

private:
    friend class QuoteButtonDelegate;
    struct Cell {
        int row = -1;
        int column = -1;
        bool operator==(const Cell& o) const { return row == o.row && column == o.column; }
    };
    Cell buttonAt(const QPoint& pos) const;
    bool isPressed(int row, int column) const { return m_pressed == Cell { row, column }; }

    QuoteTableModel* m_model;
    QPushButton* m_backfillLook;
    QPushButton* m_deleteLook;
    Cell m_pressed;
    int m_clickedRow = -1;
};
