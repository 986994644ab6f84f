// A titled section whose content folds away under its header row.
#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;

// The header row: arrow, bold title and a line; a left click toggles it.
class FoldableAreaTop : public QWidget {
    Q_OBJECT
public:
    explicit FoldableAreaTop(const QString& title, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    // Sets the flag and the arrow without any signal.
    void setExpanded(bool expanded);

signals:
    void arrowToggled(bool down);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* arrow_;
    bool expanded_ = false;
};

class FoldableArea : public QWidget {
    Q_OBJECT
public:
    explicit FoldableArea(const QString& title, QWidget* parent = nullptr);

    void setContentWidget(QWidget* widget);
    bool isFolded() const;
    void updateHeight();
    QScrollArea* scrollArea() const { return scroll_; }

public slots:
    void setFolded(bool folded);

signals:
    void foldedStatusChanged(bool folded);

private slots:
    void user_expand(bool down);

private:
    FoldableAreaTop* header_;
    QScrollArea* scroll_;
};
