return function()
    local s = 0
    for i = 0, 1000000 - 1 do
        s = s + i
    end
    return s
end
