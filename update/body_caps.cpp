/*
 * Picks an answer's size limit from its request number; unlisted numbers get the large cap, so new
 * small documents must be added here.
 */
#include "update/body_caps.h"

#include "update/request_numbers.h"

namespace update {

int64_t BodyCapFor(int32_t requestNumber) {
    switch (requestNumber) {
        case kRequestGamePage:
        case kRequestCompanion:
        case kVersionRequest:
        case kRequestHashKey:
        case kRequestHashDict:
        case kRequestRuffleProbe:
            return kDocumentBodyCap;
        default:
            return kLargeBodyCap;
    }
}

}  // namespace update
