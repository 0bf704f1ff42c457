#include "ConfirmBox.h"

#include <QPushButton>

bool ConfirmBox::Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                     const QString& text, const QString& action) {
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QPushButton* confirm = box.addButton(action, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == confirm;
}
