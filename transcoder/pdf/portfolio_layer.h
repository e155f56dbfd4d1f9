#pragma once
// Portfolios through the PDF library: whether a document is a collection,
// its description, and the entries of its name trees with their data.

#include "hft_import.h"
#include "portfolio_model.h"

namespace quorvel::pdf {

// The document has a valid collection.
bool IsCollection(VMRKDocument doc);

// The collection's view, navigator (custom view only) and schema. Texts of
// the file are UTF-8.
PortfolioDescription DescribePortfolio(VMRKDocument doc);

// Calls `visit` for each entry of the tree until it answers false. What it
// raises is raised again once the library's walk has ended.
void WalkPortfolioTree(VMRKDocument doc, PortfolioTree tree, const PortfolioVisitor& visit);

// The name of an embedded file from its key's bytes: UTF-16BE text (after
// its byte-order mark) without a leading tag in angle brackets, otherwise
// the key as PDF text.
std::string EmbeddedFileName(const std::string& key);

}  // namespace quorvel::pdf
