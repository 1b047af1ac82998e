tell application id "com.adobe.Photoshop"
    try
        return "layer " & (name of current layer of current document as text)
    end try
    return ""
end tell