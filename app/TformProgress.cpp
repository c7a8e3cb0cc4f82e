/*
 * Shows a progress window for a long job and carries the user's wish to stop back to it. A run
 * goes from start through progressMade to end, and running_ gates all three: a second start during
 * a run, or a report outside one, does nothing. The button stops nothing by itself; it sets
 * suspended_, which the job has to poll through isSuspended.
 */
#include "app/TformProgress.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/ActivityIndicator.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/MainThread.h"
#include "ui/widgets/QtText.h"

TformProgress::TformProgress(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("formProgress"));
    setWindowTitle(toQString("Odosielanie správ"));
    setFixedSize(521, 270);

    labelName = new QLabel(toQString("Odosielanie správ"), this);
    labelName->setObjectName(QStringLiteral("labelName"));
    labelName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont nameFont(QStringLiteral("Tahoma"));
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    labelName->setFont(nameFont);

    indicator = new ActivityIndicator(this, 48, Qt::white);
    indicator->setObjectName(QStringLiteral("indicator"));

    labelState = new QLabel(this);
    labelState->setObjectName(QStringLiteral("labelState"));
    labelState->setAlignment(Qt::AlignHCenter);

    btnSuspend = new QPushButton(toQString("Prerušiť"), this);
    btnSuspend->setObjectName(QStringLiteral("btnSuspend"));
    btnSuspend->setFixedSize(75, 25);
    connect(btnSuspend, &QPushButton::clicked, this, handler([this] { btnSuspendClick(); }));

    labelCount = new QLabel(QStringLiteral("0/8"), this);
    labelCount->setObjectName(QStringLiteral("labelCount"));
    labelCount->setAlignment(Qt::AlignRight);

    progBar = new QProgressBar(this);
    progBar->setObjectName(QStringLiteral("progBar"));
    progBar->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 4);
    layout->addWidget(labelName);
    layout->addStretch();
    layout->addWidget(indicator, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->addWidget(labelState);
    layout->addWidget(btnSuspend, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(labelCount);
    layout->addWidget(progBar);
}

TformProgress::~TformProgress() { enableForms = nullptr; }

void TformProgress::start(const std::string& name, const std::string& state, int total)
{
    if (running_)
        return;
    total_ = total;
    running_ = true;
    // Cleared here and not in end, so the answer can still be read after a run is over.
    suspended_ = false;
    onMainThread([&] {
        raise();
        btnSuspend->setEnabled(true);
        btnSuspend->setText(toQString("Prerušiť"));
        labelName->setText(toQString(name));
        labelState->setText(toQString(state));
        labelCount->setText(QStringLiteral("0/") + QString::number(total));
        progBar->setRange(0, total);
        progBar->setValue(0);
        indicator->setAnimate(true);
        // Qt hides a widget when its window flags change, so show() has to come after this.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // On a 1920x1080 screen at the origin the centres are (959, 539) and (260, 134), which
        // puts the top left corner at (699, 405).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->geometry().center() - rect().center());
        show();
        btnSuspend->setFocus();
        if (enableForms)
            enableForms(false);
    });
}

void TformProgress::progressMade(const std::string& state, int done)
{
    if (!running_)
        return;
    onMainThread([&] {
        labelState->setText(toQString(state));
        // A negative count changes the state text alone; 0 also writes the count but leaves the
        // bar where it is.
        if (done >= 0)
            labelCount->setText(QString::number(done) + u'/' + QString::number(total_));
        // The bar moves one step per report, whatever the size of `done`: a jump from 2 to 5 still
        // adds 1.
        if (done > 0)
            stepBar();
    });
}

void TformProgress::end(const std::string& /*text*/)
{
    if (!running_)
        return;
    running_ = false;
    onMainThread([&] {
        indicator->setAnimate(false);
        // The other windows are enabled while this one is still shown, so one of them can take the
        // focus when it hides.
        if (enableForms)
            enableForms(true);
        hide();
    });
}

bool TformProgress::isSuspended() { return suspended_; }

void TformProgress::btnSuspendClick()
{
    // Set on the main thread and read by the reporting thread, hence the atomic. The button stays
    // disabled until the next start.
    suspended_ = true;
    btnSuspend->setText(toQString("Ruším..."));
    btnSuspend->setEnabled(false);
}

// One step of the bar; past the maximum it starts over from the minimum.
void TformProgress::stepBar()
{
    const int next = progBar->value() + 1;
    progBar->setValue(next > progBar->maximum() ? progBar->minimum() : next);
}
