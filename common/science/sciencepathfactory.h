#pragma once
// The science path of a link, over the given card-access object (which must
// outlive it); none for ScienceLink::None.
#include "sciencelink.h"
#include "sciencepath.h"

#include <memory>

class KavriInterface;

std::unique_ptr<SciencePath> makeSciencePath(ScienceLink link, KavriInterface& kavri);
