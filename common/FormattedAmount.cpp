/*
 * Keeps the amount as given and derives its text through formatFixed.
 */
#include "common/FormattedAmount.h"

#include "common/Utilities.h"

FormattedAmount::FormattedAmount(double amount) : value(amount) {
    text = formatFixed(amount, 2);
}
