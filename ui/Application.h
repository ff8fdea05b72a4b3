#pragma once

namespace ui {

enum class ActivationPolicy { Regular = 0, Accessory = 1 };

class Application {
public:
    // Created on first use. The toolkit never sees the program's own
    // arguments, so none of them can be taken for a toolkit option.
    static Application& sharedApplication();

    void setActivationPolicy(ActivationPolicy policy);
    void activate();
    int run();

private:
    Application();
};

}
