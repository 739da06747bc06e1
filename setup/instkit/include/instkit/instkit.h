#pragma once
// Every class instkit exports.
#include "instkit/computer.h"
#include "instkit/currentuser.h"
#include "instkit/jobqueue.h"
#include "instkit/log.h"
#include "instkit/morrregistry.h"
#include "instkit/settings.h"
#include "instkit/setupicf.h"
#include "instkit/setupinf.h"
