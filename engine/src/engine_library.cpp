// Translation unit of the shared engine library; the code lives in the core
// archive, linked whole.
