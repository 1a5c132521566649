#pragma once
// The registry of the kinds of inputs and outputs: a table of kinds, the
// first of which that claims a text opens it.

#include <cstddef>
#include <memory>

namespace mvs::cli {

template <class Request, class Product>
struct Kind {
    bool (*names)(const Request& request);
    std::unique_ptr<Product> (*open)(const Request& request);
};

template <class Request, class Product, std::size_t N>
std::unique_ptr<Product> OpenFirstKind(const Kind<Request, Product> (&kinds)[N],
                                       const Request& request) {
    for (const Kind<Request, Product>& kind : kinds) {
        if (kind.names(request)) {
            return kind.open(request);
        }
    }
    return nullptr;
}

}  // namespace mvs::cli
