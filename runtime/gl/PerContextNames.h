#pragma once
// Names of OpenGL objects that contexts never share (vertex arrays, framebuffers), kept one
// set per context, so that one object of the plug-in (a pass, a renderer, the render
// target) can draw from every render thread's context.
//
// Contract:
// - A set belongs to the context current on the calling thread (wglGetCurrentContext()).
//   `acquire` makes the current context's set on its first call there (one glGen call per
//   name, in index order) and returns the same names on later calls without a GL call.
// - `releaseCurrent` deletes the current context's set, in the delete order given at
//   construction (index order by default), and forgets it. `releaseAll` does the same and
//   forgets every other context's set without a GL call: those names mean nothing in the
//   current context (deleting them here would delete unrelated objects) and end with their
//   own contexts. The destructor is `releaseAll`.
// - Call `releaseAll` (or destroy the owner) before the contexts that hold sets are
//   deleted, so that a later context with a recycled handle never inherits stale names.
// - `acquire` without a current context throws PF_Err_BAD_CALLBACK_PARAM (516).
// - Thread-safe: one mutex guards the map; GL calls go to the calling thread's context.

#include "runtime/shell/HostInterface.h"

#include <windows.h>

#include <glbinding/gl/gl.h>

#include <array>
#include <cstddef>
#include <map>
#include <mutex>

enum class ContextObjectKind { VertexArray, Framebuffer };

template <ContextObjectKind Kind, std::size_t Count>
class PerContextNames {
public:
    using Names = std::array<gl::GLuint, Count>;

    // Names are made in index order and deleted in `deleteOrder`, a permutation of the indices.
    explicit PerContextNames(const std::array<std::size_t, Count>& deleteOrder = indexOrder())
        : deleteOrder_(deleteOrder) {}
    ~PerContextNames() { releaseAll(); }
    PerContextNames(const PerContextNames&) = delete;
    PerContextNames& operator=(const PerContextNames&) = delete;

    // The current context's names; `created` (when given) tells whether this call made them.
    Names acquire(bool* created = nullptr) {
        const HGLRC context = wglGetCurrentContext();
        if (context == nullptr) {
            throw static_cast<PF_Err>(PF_Err_BAD_CALLBACK_PARAM);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = sets_.find(context);
        if (created != nullptr) {
            *created = found == sets_.end();
        }
        if (found != sets_.end()) {
            return found->second;
        }
        Names names{};
        for (gl::GLuint& name : names) {
            generate(name);
        }
        sets_.emplace(context, names);
        return names;
    }

    // The current context's names, all 0 while it has none; never makes a GL call.
    Names find() const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = sets_.find(wglGetCurrentContext());
        return found == sets_.end() ? Names{} : found->second;
    }

    void releaseCurrent() {
        std::lock_guard<std::mutex> lock(mutex_);
        releaseCurrentLocked();
    }

    void releaseAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        releaseCurrentLocked();
        sets_.clear();
    }

    // Number of contexts that hold a set.
    std::size_t contextCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sets_.size();
    }

private:
    static constexpr std::array<std::size_t, Count> indexOrder() {
        std::array<std::size_t, Count> order{};
        for (std::size_t i = 0; i < Count; ++i) {
            order[i] = i;
        }
        return order;
    }

    static void generate(gl::GLuint& name) {
        if constexpr (Kind == ContextObjectKind::VertexArray) {
            gl::glGenVertexArrays(1, &name);
        } else {
            gl::glGenFramebuffers(1, &name);
        }
    }

    static void remove(gl::GLuint& name) {
        if (name == 0) {
            return;
        }
        if constexpr (Kind == ContextObjectKind::VertexArray) {
            gl::glDeleteVertexArrays(1, &name);
        } else {
            gl::glDeleteFramebuffers(1, &name);
        }
        name = 0;
    }

    void releaseCurrentLocked() {
        const HGLRC context = wglGetCurrentContext();
        if (context == nullptr) {
            return;
        }
        auto found = sets_.find(context);
        if (found == sets_.end()) {
            return;
        }
        for (const std::size_t index : deleteOrder_) {
            remove(found->second[index]);
        }
        sets_.erase(found);
    }

    const std::array<std::size_t, Count> deleteOrder_;
    mutable std::mutex mutex_;
    std::map<HGLRC, Names> sets_;
};

// The vertex array of a full-screen quad, one per context: `acquire()[0]`.
using PerContextVertexArray = PerContextNames<ContextObjectKind::VertexArray, 1>;
