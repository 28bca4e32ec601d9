// Batches of conversions for the front ends: paths (files, folders, zip packs) expanded
// into a list of jobs with their output names, outputs that two inputs would share
// refused (cli/BatchPlan.h), and the jobs run on a pool of workers whose results come
// back in the jobs' order (cli/BatchRun.h). Nothing here prints: the front end is told
// through callbacks.
#pragma once

#include "cli/BatchPlan.h"
#include "cli/BatchRun.h"
