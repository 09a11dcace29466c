#pragma once

#include <string>

// The folder the folder chooser opens in: the current folder when it is one, else the user's
// pictures folder when it is one, else home; empty when none of them is a folder (the chooser
// then keeps its own start). An empty name is never a folder.
std::string chooser_start_folder(const std::string& current, const std::string& pictures,
                                 const std::string& home);
