#pragma once

#include <QAbstractItemModel>
#include <QListWidget>

// Holds the list model's notifications while a pass touches every entry (ticks, flags, colours) and has the
// view repaint once at the end. Without it each entry's change reaches the view on its own, which makes a
// segment of a hundred thousand symbols take seconds instead of milliseconds. Ticks and colours leave every
// entry's size as it was, so a repaint is enough; a change notification over the whole range would make the
// view lay out all entries again.
class ListBatch {
public:
    explicit ListBatch(QListWidget* list)
        : m_list(list)
        , m_wasBlocked(list->model()->blockSignals(true))
    { }

    ~ListBatch()
    {
        m_list->model()->blockSignals(m_wasBlocked);
        m_list->viewport()->update();
    }

    ListBatch(const ListBatch&) = delete;
    ListBatch& operator=(const ListBatch&) = delete;

private:
    QListWidget* m_list;
    bool m_wasBlocked;
};
