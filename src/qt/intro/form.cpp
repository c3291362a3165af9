/*
 * Builds the chooser's widgets and lays them out from top to bottom. The dialog is the parent of
 * them all and deletes them. The object names are part of the wiring: the last call in setupUi
 * matches them with the dialog's on_name_signal slots. Texts with numbered markers, and labels
 * left empty here, are completed by Intro, so setupUi has to run before anything else touches the
 * form.
 */
#include <qt/intro/form.h>

#include <qt/intro.h>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Wrapping makes a label's height depend on its width, which is why Intro fits the dialog's size
// again after changing the texts.
QLabel* WrappedLabel(QDialog* intro, const char* name, const QString& text = QString())
{
    auto* label = new QLabel(text, intro);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace

void Ui_Intro::setupUi(QDialog* intro)
{
    intro->setObjectName("Intro");
    intro->resize(674, 447);
    // Intro::tr looks texts up in the translation context of Intro; the tr() of another class
    // would miss translations filed there.
    intro->setWindowTitle(Intro::tr("Welcome"));
    auto* layout = new QVBoxLayout(intro);

    welcomeLabel = WrappedLabel(intro, "welcomeLabel", Intro::tr("Welcome to %1."));
    welcomeLabel->setStyleSheet("QLabel { font-style:italic; }");
    layout->addWidget(welcomeLabel);
    layout->addItem(new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Minimum));
    storageLabel = WrappedLabel(
        intro, "storageLabel",
        Intro::tr("As this is the first time the program is launched, you can choose where %1 will store its data."));
    layout->addWidget(storageLabel);
    // Left empty: UpdatePruneLabels writes the text, which depends on the prune choice.
    sizeWarningLabel = WrappedLabel(intro, "sizeWarningLabel");
    layout->addWidget(sizeWarningLabel);

    // Radio buttons with the same parent exclude each other, so these two need no button group.
    dataDirDefault = new QRadioButton(Intro::tr("Use the default data directory"), intro);
    dataDirDefault->setObjectName("dataDirDefault");
    layout->addWidget(dataDirDefault);
    dataDirCustom = new QRadioButton(Intro::tr("Use a custom data directory:"), intro);
    dataDirCustom->setObjectName("dataDirCustom");
    layout->addWidget(dataDirCustom);

    // The inner layouts start without a parent; addLayout hands each to the one around it, which
    // then owns it.
    auto* indent = new QHBoxLayout;
    indent->setSpacing(0);
    indent->addItem(new QSpacerItem(60, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    auto* custom = new QVBoxLayout;
    auto* path_row = new QHBoxLayout;
    dataDirectory = new QLineEdit(intro);
    dataDirectory->setObjectName("dataDirectory");
    path_row->addWidget(dataDirectory);
    ellipsisButton = new QPushButton(QString::fromUtf8("\xe2\x80\xa6"), intro);
    ellipsisButton->setObjectName("ellipsisButton");
    ellipsisButton->setMaximumWidth(30);
    // Push buttons in a QDialog are auto-default and can be triggered by Enter; this keeps Enter
    // in the path field from opening the folder chooser.
    ellipsisButton->setAutoDefault(false);
    path_row->addWidget(ellipsisButton);
    custom->addLayout(path_row);
    freeSpace = WrappedLabel(intro, "freeSpace");
    custom->addWidget(freeSpace);
    errorMessage = WrappedLabel(intro, "errorMessage");
    // The message for an existing directory carries a code tag, which plain text would show
    // literally.
    errorMessage->setTextFormat(Qt::RichText);
    custom->addWidget(errorMessage);
    indent->addLayout(custom);
    layout->addLayout(indent);

    // Translations may move the markers, but their numbers are bound to the order of the arg()
    // calls in Intro's constructor.
    lblExplanation1 = WrappedLabel(intro, "lblExplanation1",
                                   Intro::tr("When you click OK, %1 will begin to download and process the full %4 "
                                      "blockchain (%2), starting with the earliest transactions from %3."));
    layout->addWidget(lblExplanation1);
    lblExplanation2 = WrappedLabel(
        intro, "lblExplanation2",
        Intro::tr("This initial synchronisation is very demanding, and may expose hardware problems with your computer "
           "that had previously gone unnoticed. Each time you run %1, it will continue downloading where it left "
           "off."));
    layout->addWidget(lblExplanation2);
    lblExplanation3 = WrappedLabel(
        intro, "lblExplanation3",
        Intro::tr("If you have chosen to limit block chain storage (pruning), the historical data must still be "
           "downloaded and processed, but will be deleted afterward to keep your disk usage low."));
    layout->addWidget(lblExplanation3);

    auto* prune_row = new QHBoxLayout;
    prune_row->setObjectName("pruneOptLayout");
    prune = new QCheckBox(Intro::tr("Limit block chain storage to"), intro);
    prune->setObjectName("prune");
    // Intro's constructor copies this tooltip to the spin box and its suffix label, so a change
    // here reaches all three.
    prune->setToolTip(Intro::tr("Reverting this setting requires re-downloading the entire blockchain. It is faster to "
                         "download the full chain first and prune it later. Disables some advanced features."));
    prune_row->addWidget(prune);
    pruneGB = new QSpinBox(intro);
    pruneGB->setObjectName("pruneGB");
    pruneGB->setSuffix(Intro::tr(" GB"));
    prune_row->addWidget(pruneGB);
    lblPruneSuffix = new QLabel(intro);
    lblPruneSuffix->setObjectName("lblPruneSuffix");
    lblPruneSuffix->setBuddy(pruneGB);
    prune_row->addWidget(lblPruneSuffix);
    prune_row->addStretch();
    layout->addLayout(prune_row);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, intro);
    buttonBox->setObjectName("buttonBox");
    layout->addWidget(buttonBox);
    // accept makes exec() return nonzero and reject makes it return 0, which showIfNeeded takes as
    // cancelled.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, intro, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, intro, &QDialog::reject);

    // Comes last because it searches the children that exist now: the clicked signal of
    // dataDirDefault finds on_dataDirDefault_clicked by name. Renaming just one of the two still
    // compiles but loses the connection.
    QMetaObject::connectSlotsByName(intro);
}
