// The quote table's view, which paints each row's buttons and answers their clicks.
#include "mainwindow/quotetableview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

// Paints the two button columns; every other cell as usual.
class QuoteButtonDelegate : public QStyledItemDelegate {
public:
    explicit QuoteButtonDelegate(QuoteTableView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    { }

    // A button column can also hold rows without buttons, such as those added by setRows(); they
    // are painted like ordinary cells.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QPushButton* look = m_view->buttonLook(index.column());
        if (!look || !m_view->hasButton(index.row(), index.column())) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionButton button;
        // This copies the hidden template's palette, state and rectangle, so the cell's own
        // rectangle and the text have to be set after it.
        button.initFrom(look);
        // The hit test in buttonAt() uses the same rectangle, so what is painted is what can be
        // clicked.
        button.rect = m_view->buttonRect(index.row(), index.column());
        button.text = look->text();
        // Focus and hover belong to the template widget and would otherwise show on every row's
        // button.
        button.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        button.state |= m_view->isPressed(index.row(), index.column()) ? QStyle::State_Sunken : QStyle::State_Raised;
        // The painter is shared with the cells painted next, so the font change has to be undone.
        painter->save();
        painter->setFont(look->font());
        look->style()->drawControl(QStyle::CE_PushButton, &button, painter, look);
        painter->restore();
    }

private:
    QuoteTableView* m_view;
};

QuoteTableView::QuoteTableView(QWidget* parent)
    : QTableView(parent)
    , m_model(new QuoteTableModel(this))
    , m_backfillLook(new QPushButton(QStringLiteral("Backfill"), viewport()))
    , m_deleteLook(new QPushButton(QStringLiteral("X"), viewport()))
{
    // The templates sit in the viewport, as the real buttons would, so style sheet and font reach them alike.
    m_deleteLook->setFixedWidth(30);
    // The templates only lend their look to the delegate and must not appear in the viewport
    // themselves.
    m_backfillLook->hide();
    m_deleteLook->hide();
    setModel(m_model);
    // The view does not take ownership of a delegate; this one is freed as the view's child.
    setItemDelegate(new QuoteButtonDelegate(this));
}

// A cell outside the table gives an invalid index, and so an empty string.
QString QuoteTableView::text(int row, int column) const
{
    return m_model->index(row, column).data(Qt::DisplayRole).toString();
}

// A cell without a shade gives a default brush, which paints nothing.
QBrush QuoteTableView::background(int row, int column) const
{
    return m_model->index(row, column).data(Qt::BackgroundRole).value<QBrush>();
}

QBrush QuoteTableView::foreground(int row, int column) const
{
    return m_model->index(row, column).data(Qt::ForegroundRole).value<QBrush>();
}

QString QuoteTableView::headerText(int column) const { return m_model->headerData(column, Qt::Horizontal).toString(); }

// The row is checked against both ends before row() is called, as that access is unchecked. The
// column count matters too, since it is 0 until the model is first filled.
bool QuoteTableView::hasButton(int row, int column) const
{
    return (column == QuoteTableModel::BackfillColumn || column == QuoteTableModel::DeleteColumn) && row >= 0
        && row < m_model->rowCount() && column < m_model->columnCount() && m_model->row(row).hasButtons;
}

// The rectangle is in viewport coordinates, as mouse positions are. The delete button keeps its 30
// pixels in a wider column, and the rest of that cell is then no button.
QRect QuoteTableView::buttonRect(int row, int column) const
{
    QRect rect = visualRect(m_model->index(row, column));
    if (column == QuoteTableModel::DeleteColumn)
        rect.setWidth(m_deleteLook->width()); // a fixed-width button, as wide as its narrowed column
    return rect;
}

// Null tells the delegate that the column has no buttons.
const QPushButton* QuoteTableView::buttonLook(int column) const
{
    if (column == QuoteTableModel::BackfillColumn)
        return m_backfillLook;
    if (column == QuoteTableModel::DeleteColumn)
        return m_deleteLook;
    return nullptr;
}

// The signals carry no row, so m_clickedRow holds it just while they are emitted. A slot has to be
// connected directly; a queued one would find -1. The slot may remove the row, so the row is not
// used after the emit.
void QuoteTableView::clickButton(int row, int column)
{
    if (!hasButton(row, column))
        return;
    m_clickedRow = row;
    if (column == QuoteTableModel::BackfillColumn)
        emit backfillClicked(false);
    else
        emit deleteClicked(false);
    m_clickedRow = -1;
}

// A default Cell, with a row below 0, means no button. The rectangle is tested besides the index
// because a button can be narrower than its cell.
QuoteTableView::Cell QuoteTableView::buttonAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !hasButton(index.row(), index.column())
        || !buttonRect(index.row(), index.column()).contains(pos))
        return {};
    return { index.row(), index.column() };
}

// A left press on a button is kept from the base class, so it neither selects the cell nor makes
// it current.
void QuoteTableView::mousePressEvent(QMouseEvent* event)
{
    const Cell cell = event->button() == Qt::LeftButton ? buttonAt(event->pos()) : Cell();
    if (cell.row < 0) {
        QTableView::mousePressEvent(event);
        return;
    }
    m_pressed = cell;
    viewport()->update(buttonRect(cell.row, cell.column));
    event->accept();
}

// While a button is held, moves are kept from the base class, which would otherwise start
// selecting cells by dragging.
void QuoteTableView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed.row < 0)
        QTableView::mouseMoveEvent(event);
    else
        event->accept();
}

void QuoteTableView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed.row < 0) {
        QTableView::mouseReleaseEvent(event);
        return;
    }
    // The press is ended and the button repainted before the click, because the click's slot may
    // remove the row and the cell would then no longer be the same one.
    const Cell pressed = m_pressed;
    m_pressed = Cell();
    viewport()->update(buttonRect(pressed.row, pressed.column));
    event->accept();
    // A push button clicks when the release is still over it.
    if (event->button() == Qt::LeftButton && buttonAt(event->pos()) == pressed)
        clickButton(pressed.row, pressed.column);
}

// Qt sends this event in place of the second press, and the release after it clicks only if
// m_pressed has been set.
void QuoteTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click presses the button again, as it does a push button.
    if (event->button() == Qt::LeftButton && buttonAt(event->pos()).row >= 0)
        mousePressEvent(event);
    else
        QTableView::mouseDoubleClickEvent(event);
}

void QuoteTableView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    const bool activates = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Select;
    // The key clicks at once, with no sunken state between press and release. Returning here keeps
    // the base class from also treating the key as activating or selecting the cell.
    if (activates && current.isValid() && hasButton(current.row(), current.column())) {
        event->accept();
        clickButton(current.row(), current.column());
        return;
    }
    QTableView::keyPressEvent(event);
}

void QuoteTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles)
{
    // Repaint only the changed cells that are on screen; the base class repaints the whole viewport for any
    // range of more than one cell.
    if (topLeft == bottomRight || !topLeft.isValid() || !bottomRight.isValid()) {
        // The base class repaints just the one cell in this case.
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // rowAt() gives -1 where there is no row. At the top that counts as row 0; at the bottom it
    // means the rows end above the viewport's edge, so the last row is taken. A change of rows 10
    // to 500 with 40 to 69 on screen is cut to 40 to 69.
    const int firstVisible = qMax(topLeft.row(), rowAt(0) < 0 ? 0 : rowAt(0));
    const int lastShown = rowAt(viewport()->height() - 1);
    const int lastVisible = qMin(bottomRight.row(), lastShown < 0 ? m_model->rowCount() - 1 : lastShown);
    // The changed rows are all scrolled out of view; they are painted from the model when they
    // come back.
    if (firstVisible > lastVisible)
        return;
    // flushChanges() reports one column at a time, so the united rectangle is one column wide and
    // leaves the other columns alone.
    const QRect first = visualRect(m_model->index(firstVisible, topLeft.column()));
    const QRect last = visualRect(m_model->index(lastVisible, bottomRight.column()));
    viewport()->update(first.united(last));
}
