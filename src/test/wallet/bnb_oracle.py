# Smallest waste over the subsets of a pool, by plain enumeration.
# Each input line: "<target> <cost of change> <amount>,<fee now - fee later> ...".
# A depth-first search that stops adding groups once it reaches the target only
# ever looks at selections that fall below the target without their smallest
# group; among those whose amount sum lies in [target, target + cost of change]
# this answers the smallest (fee difference sum + amount sum - target), or "none".
import sys

for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    target, cost_of_change = int(parts[0]), int(parts[1])
    sums = [0]
    wastes = [0]
    smallest = [float('inf')]
    for item in parts[2:]:
        amount, fee_diff = (int(x) for x in item.split(','))
        sums += [s + amount for s in sums]
        wastes += [w + fee_diff for w in wastes]
        smallest += [min(m, amount) for m in smallest]
    high = target + cost_of_change
    best = min((w + s - target for s, w, m in zip(sums, wastes, smallest) if target <= s <= high and s - m < target),
               default=None)
    print('none' if best is None else best)
