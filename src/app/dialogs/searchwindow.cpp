// The start-up search with its progress window (see searchwindow.h).
#include "searchwindow.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <thread>

#include "comusb.h"

namespace searchwindow {

int ShowAfterMs = -1;
QDialog* Current = nullptr;

namespace {

long long SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// An answering instrument is identified after the two settle times, the
// drain's second of silence and a fraction of a second for its banner.
int ShowAfter() {
  return ShowAfterMs >= 0 ? ShowAfterMs : 2 * comusb::SettleMs + 2000;
}

class SearchDialog : public QDialog {
 public:
  SearchDialog(comusb::SearchProgress& progress, const QString& caption) : progress(progress) {
    setWindowTitle(caption);
    setObjectName("SearchWindow");
    auto* layout = new QVBoxLayout(this);
    Label = new QLabel(this);
    Label->setObjectName("SearchText");
    Label->setMinimumWidth(420);
    layout->addWidget(Label);
    auto* buttons = new QHBoxLayout;
    Skip = new QPushButton("Skip this port", this);
    Skip->setObjectName("SkipButton");
    GiveUp = new QPushButton("Give up", this);
    GiveUp->setObjectName("GiveUpButton");
    buttons->addStretch();
    buttons->addWidget(Skip);
    buttons->addWidget(GiveUp);
    layout->addLayout(buttons);
    connect(Skip, &QPushButton::clicked, this, [this] {
      // Only the port the operator sees: a click that comes as the search
      // moves on must not cut the next port short.
      if (this->progress.Port == ShownPort) this->progress.Skip = true;
    });
    connect(GiveUp, &QPushButton::clicked, this, [this] { Stop(); });
    Update();
  }

  void Update() {
    const int port = progress.Port;
    if (port < 0 || port >= static_cast<int>(comusb::PortPaths.size())) return;
    ShownPort = port;
    const long long seconds = (SteadyMs() - progress.SinceMs) / 1000;
    Label->setText(
        QString("Looking for the instrument on %1: %2 s of %3 s")
            .arg(QString::fromStdString(comusb::PortPaths[static_cast<std::size_t>(port)]))
            .arg(seconds)
            .arg(comusb::PortBudgetSeconds()));
  }

 protected:
  // Closing the window gives up, as the button does.
  void reject() override { Stop(); }

 private:
  void Stop() {
    progress.GiveUp = true;
    progress.Skip = true;
  }

  comusb::SearchProgress& progress;
  QLabel* Label;
  QPushButton* Skip;
  QPushButton* GiveUp;
  int ShownPort = -1;
};

}  // namespace

int Search(const QString& caption) {
  comusb::SearchProgress progress;
  std::atomic<bool> done{false};
  int result = -1;
  std::thread worker([&] {
    result = comusb::StartUSB(progress);
    done = true;
  });

  QElapsedTimer running;
  running.start();
  SearchDialog* dialog = nullptr;
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(50);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done) {
      loop.quit();
      return;
    }
    if (!dialog && running.elapsed() >= ShowAfter()) {
      dialog = new SearchDialog(progress, caption);
      // Its going away must not end the program: the main window comes next.
      dialog->setAttribute(Qt::WA_QuitOnClose, false);
      Current = dialog;
      dialog->show();
    }
    if (dialog) dialog->Update();
  });
  tick.start();
  loop.exec();
  worker.join();
  Current = nullptr;
  delete dialog;
  return result;
}

}  // namespace searchwindow
