#ifndef ZELNO_QT_INTRO_FORM_H
#define ZELNO_QT_INTRO_FORM_H

// The chooser's widgets, laid out top to bottom; the dialog's on_<name>_<signal>
// slots are connected by the widgets' object names.

#include <QCoreApplication>

class QCheckBox;
class QDialog;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

struct Ui_Intro {
    QLabel* welcomeLabel;
    QLabel* storageLabel;
    QLabel* sizeWarningLabel;
    QRadioButton* dataDirDefault;
    QRadioButton* dataDirCustom;
    QLineEdit* dataDirectory;
    QPushButton* ellipsisButton;
    QLabel* freeSpace;
    QLabel* errorMessage;
    QLabel* lblExplanation1;
    QLabel* lblExplanation2;
    QLabel* lblExplanation3;
    QCheckBox* prune;
    QSpinBox* pruneGB;
    QLabel* lblPruneSuffix;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* intro);
};

#endif // ZELNO_QT_INTRO_FORM_H
