#pragma once

#include <QAbstractItemModel>
#include <QListWidget>

// Holds the list model's notifications while a pass touches every entry (ticks, flags, colours) and tells
// the view once at the end. Without it each entry's change reaches the view on its own, which makes a
// segment of a hundred thousand symbols take seconds instead of milliseconds.
class ListBatch {
public:
    explicit ListBatch(QListWidget* list)
        : m_list(list)
        , m_wasBlocked(list->model()->blockSignals(true))
    {
    }

    ~ListBatch()
    {
        QAbstractItemModel* model = m_list->model();
        model->blockSignals(m_wasBlocked);
        const int rows = model->rowCount();
        if (!m_wasBlocked && rows > 0)
            emit model->dataChanged(model->index(0, 0), model->index(rows - 1, 0));
    }

    ListBatch(const ListBatch&) = delete;
    ListBatch& operator=(const ListBatch&) = delete;

private:
    QListWidget* m_list;
    bool m_wasBlocked;
};
