# Build settings that stand for values the program has built in (see README, "Build settings").
