/*
 * Clears the fixed code field before copying, so it stays terminated.
 */
#include "db/SaleRecords.h"

#include <algorithm>

void SaleItem::setEscSeq(const std::string& sequence) {
    std::fill(std::begin(escSeq), std::end(escSeq), '\0');
    sequence.copy(escSeq, sizeof escSeq - 1);
}
