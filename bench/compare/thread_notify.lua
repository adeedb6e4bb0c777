return function()
    local woken = 0
    local sleepers = {}
    for i = 0, 1000 - 1 do
        local s = coroutine.create(function()
            local n = coroutine.yield()
            woken = woken + n
        end)
        coroutine.resume(s)
        sleepers[i] = s
    end
    for i = 0, 1000 - 1 do
        coroutine.resume(sleepers[i], i)
    end
    return woken
end
