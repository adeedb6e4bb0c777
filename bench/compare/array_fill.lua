return function()
    local a = {}
    for i = 0, 100000 - 1 do
        a[i] = i * 2
    end
    return #a + 1
end
