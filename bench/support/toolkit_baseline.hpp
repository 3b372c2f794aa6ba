#pragma once
// The bare toolkit, for the UI benchmarks' comparisons: a context of its own with its default
// font, current while the object lives, and one full-screen window per frame.
#include <imgui.h>

#include <functional>

namespace bench {

class ToolkitBaseline {
public:
    ToolkitBaseline(float width, float height) : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    }
    ~ToolkitBaseline() {
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_);
    }
    ToolkitBaseline(const ToolkitBaseline&) = delete;
    ToolkitBaseline& operator=(const ToolkitBaseline&) = delete;

    // One frame with `body` in a window over the whole display; the frame's index count.
    int frame(const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
        windows_ = ImGui::GetDrawData()->CmdListsCount;
        return ImGui::GetDrawData()->TotalIdxCount;
    }
    // The draw lists of the last frame (the window and the pop-ups open over it).
    int windows() const { return windows_; }

private:
    ImGuiContext* previous_;
    ImGuiContext* context_;
    int windows_ = 0;
};

}  // namespace bench
