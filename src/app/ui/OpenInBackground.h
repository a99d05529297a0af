// Opening a survey without freezing the window: the read and the preparation
// run on a worker thread while the window's thread shows a progress dialog
// with a Cancel button and keeps handling events.
#pragma once

#include <QString>

#include "app/core/OpenFlow.h"

class QWidget;

namespace xbr {

// Object name of the progress dialog (a child of `parent`).
inline constexpr const char* kOpenProgressName = "openProgress";

// Runs OpenData(path, ...) on a worker thread. The worker fills a dataset of
// its own and touches nothing else (settings.loadConfiguration is not passed
// on: configuration files are opened on the caller's thread). When it ends,
// its dataset is moved into `dataset` and its outcome returned, on the
// caller's thread. When the user cancels, the worker is told to stop at its
// next step and left to end on its own; `dataset` is not touched and the
// outcome has `cancelled` set. An exception of the worker (bad_alloc) is
// rethrown here.
OpenOutcome OpenDataInBackground(QWidget* parent, const QString& path, SurveyDataset& dataset,
                                 OpenSettings settings);

}  // namespace xbr
