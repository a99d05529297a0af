#include "app/ui/OpenInBackground.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <exception>
#include <memory>

namespace xbr {
namespace {

// Everything the worker owns; it stays alive until the worker has ended,
// even after a cancelled open has returned.
struct OpenJob {
  std::string path;
  OpenSettings settings;
  SurveyDataset dataset;
  OpenOutcome outcome;
  std::exception_ptr error;
  std::atomic<bool> cancel{false};
  std::atomic<int> done{0};
  std::atomic<int> total{0};
};

}  // namespace

OpenOutcome OpenDataInBackground(QWidget* parent, const QString& path, SurveyDataset& dataset,
                                 OpenSettings settings) {
  auto job = std::make_shared<OpenJob>();
  job->path = path.toStdString();
  job->settings = std::move(settings);
  job->settings.loadConfiguration = nullptr;
  job->dataset.HasObserved = dataset.HasObserved;
  // Progress goes through atomics; the dialog reads them on this thread.
  job->settings.progress = [j = job.get()](int done, int total) {
    j->done.store(done);
    j->total.store(total);
    return !j->cancel.load();
  };

  QThread* worker = QThread::create([job] {
    try {
      job->outcome = OpenData(job->path, job->dataset, job->settings);
    } catch (...) {
      job->error = std::current_exception();
    }
  });
  // The thread object goes when its thread has ended, whoever waits for it.
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);

  QProgressDialog dialog(QObject::tr("Opening %1 ...").arg(QFileInfo(path).fileName()),
                         QObject::tr("Cancel"), 0, 0, parent);
  dialog.setObjectName(kOpenProgressName);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(400);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);

  QEventLoop loop;
  bool cancelled = false;
  QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
  QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
    cancelled = true;
    job->cancel.store(true);
    loop.quit();
  });
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
    const int total = job->total.load();
    if (total <= 0) return;  // still reading: a busy indicator
    if (dialog.maximum() != total) dialog.setRange(0, total);
    dialog.setValue(job->done.load());
  });
  tick.start(100);
  worker->start();
  loop.exec();
  tick.stop();

  if (cancelled) {
    OpenOutcome out;
    out.cancelled = true;
    return out;
  }
  // finished has been delivered through this thread's event queue, so the
  // worker's writes are visible here (the thread object may already be gone).
  if (job->error) std::rethrow_exception(job->error);
  if (job->outcome.read.ok() && !job->outcome.cancelled) dataset = std::move(job->dataset);
  return job->outcome;
}

}  // namespace xbr
