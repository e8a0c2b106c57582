// What the measuring firmware does to a store, for the technicians' tools and the tests:
// writing new data sets and marking data sets for deletion. The boot shell itself never
// adds or marks; these exist so that a simulated device can hold the stores a firmware
// would have left.
#pragma once

#include <vector>

#include "config/ReturnCode.h"
#include "datastore/StoreData.h"

namespace datastore {

// Writes `sets` new data sets (the first `multi` of them multi-part, some with companion
// files) at the lowest free indices, then registers them the way a rebuild does, keeps the
// marks the store had, saves the TOC and publishes its checksum. A store whose TOC is not
// trusted is rebuilt first. `seed` chooses sizes and contents. The indices written are
// appended to `written`. 404 when the store has no room left for them.
eReturnCode FillStore(CStoreData& store, unsigned sets, unsigned multi, unsigned seed,
                      std::vector<unsigned>* written);

// Marks the valid data sets with these indices for deletion (counting the deletions and
// bytes RemoveMarked will consume), orders, saves and publishes. Indices that name no
// valid data set are appended to `unknown` and left alone. A store whose TOC is not
// trusted is refused with 431.
eReturnCode MarkSets(CStoreData& store, const std::vector<unsigned>& indices, std::vector<unsigned>* unknown);

// The position of the valid or marked data set with this index, or -1.
int FindSet(const CStoreToc& toc, unsigned index);

}  // namespace datastore
