#pragma once

// Registers every benchmark case, in the order of the table; frees what the cases kept.
void registercases();
void teardowncases();
